// The user's numbers (MSNs) and the EAZ slot each one is shown as.
#ifndef RINGTRAK_DRIVERS_MSN_MAP_H
#define RINGTRAK_DRIVERS_MSN_MAP_H

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

class MsnMap {
public:
    // "0=4711,3=0301234567": EAZ digit, '=', the number. Entries that do not
    // read that way are skipped and named in *rejected (comma separated).
    static MsnMap parse(std::string_view text, std::string* rejected = nullptr);

    // The EAZ digit ('0' to '9') for a called number. An exact match wins;
    // otherwise one number may end with the other, so that a table entry with
    // an area code still matches the bare MSN the network sends, and the other
    // way round. Without a match, the number's last digit; without digits, '0'.
    [[nodiscard]] char eazFor(std::string_view calledNumber) const;

    [[nodiscard]] bool empty() const { return entries.empty(); }

private:
    struct Entry {
        char eaz;
        std::string digits;
    };
    std::vector<Entry> entries;
};

} // namespace bridge

#endif
