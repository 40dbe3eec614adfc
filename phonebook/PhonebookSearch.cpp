#include "phonebook/PhonebookSearch.h"

#include <unordered_set>

namespace PhonebookSearch {

namespace {

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string_view textOf(const OString& s) {
    return s.getText() ? std::string_view(s.getText()) : std::string_view();
}

} // namespace

bool containsFolded(std::string_view text, std::string_view search) {
    if (search.size() > text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + search.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < search.size() && folded(text[at + i]) == folded(search[i])) {
            ++i;
        }
        if (i == search.size()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> numbersNamed(Phonebook& book, const NumberPlan* plan,
                                      std::string_view search) {
    std::vector<std::string> out;
    if (search.empty()) {
        return out;
    }
    // The entries are copied out under the guard; their E.164 forms, which
    // cost the number rules, are worked out after it.
    std::vector<std::string> written;
    {
        auto held = book.guard();
        for (OListNode* node = book.firstNode(); node; node = node->next) {
            const auto* entry = static_cast<const PhoneEntry*>(node->element);
            if (containsFolded(textOf(entry->description), search) &&
                !textOf(entry->number).empty()) {
                written.emplace_back(textOf(entry->number));
            }
        }
    }
    std::unordered_set<std::string> seen;
    for (const std::string& number : written) {
        if (seen.insert(number).second) {
            out.push_back(number);
        }
        if (plan) {
            std::string form = plan->writtenToE164(number);
            if (!form.empty() && seen.insert(form).second) {
                out.push_back(std::move(form));
            }
        }
    }
    return out;
}

} // namespace PhonebookSearch
