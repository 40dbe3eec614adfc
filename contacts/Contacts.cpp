#include "contacts/Contacts.h"

struct Contacts::Impl {};

std::string SourceState::text() const {
    return textAt(0);
}
std::string SourceState::textAt(long long) const {
    return {};
}

Contacts::Contacts(std::string, std::function<std::shared_ptr<const NumberPlan>()>)
    : impl(std::make_unique<Impl>()) {}
Contacts::~Contacts() = default;
void Contacts::setSources(std::vector<ContactSource>) {}
void Contacts::setInterval(std::chrono::minutes) {}
std::optional<CallDesk::Contact> Contacts::lookUp(const std::string&, const std::string&) const {
    return std::nullopt;
}
void Contacts::syncNow(std::function<void(const std::vector<SourceState>&)> done) {
    if (done) {
        done({});
    }
}
std::vector<SourceState> Contacts::states() const {
    return {};
}
std::vector<Listed> Contacts::listed() const {
    return {};
}
void Contacts::onChange(std::function<void()>) {}
std::vector<Discovered> Contacts::discover(const std::string&, const std::string&,
                                           const std::string&, const std::string&) {
    throw ContactsError("not built yet");
}
