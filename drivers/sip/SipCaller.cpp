/*
 * Reads who is calling from a decoded INVITE, packs the number and name into bytes for an
 * application, and tells from a CANCEL whether the call was taken elsewhere. callerOf gathers up
 * to three identities, from P-Asserted-Identity, Remote-Party-ID and From, decides whether the
 * caller is withheld, and only then picks a number and a name in that order of preference. The
 * called number is worked out apart from this, even for a withheld caller. Helpers pass views into
 * the message or a header copy, so that text must outlive them; results are copied into strings.
 * Nothing is kept between calls.
 */
#include "drivers/sip/SipCaller.h"

#include "drivers/common/ByteOrder.h"

#include <re.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace bridge::sip {

namespace {

// Copies nothing: the view is usable only while the text behind the pl lives. A null pointer
// becomes an empty view.
std::string_view view(const pl& p) {
    return p.p ? std::string_view(p.p, p.l) : std::string_view();
}

// Comparing the sizes first keeps std::equal from reading past the end of b. The casts matter
// because tolower is undefined for a negative char.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The parts of a comma-separated header value, commas inside quotes or
// angle brackets left alone.
std::vector<std::string_view> listItems(std::string_view value) {
    std::vector<std::string_view> items;
    bool quoted = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An escaped character is skipped whole, so \" inside a quoted name does not end the
        // quotes.
        if (c == '\\' && quoted) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            ++angle;
        } else if (!quoted && c == '>' && angle > 0) {
            // A stray '>' is ignored; a negative depth would stop later commas from splitting.
            --angle;
        } else if (!quoted && angle == 0 && c == ',') {
            items.push_back(trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last item has no comma after it. An empty value therefore still gives one item, an empty
    // one.
    items.push_back(trim(value.substr(start)));
    return items;
}

// A display name as it may be shown: unquoted, without control characters
// or broken UTF-8, cut at a whole character.
std::string cleanName(std::string_view raw) {
    raw = trim(raw);
    // libre hands over a quoted name without its quotes, escapes kept.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
        text += (raw[i] == '\\' && i + 1 < raw.size()) ? raw[++i] : raw[i];
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        // The lead byte tells the length of the character; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        bool whole = n > 0 && i + n <= text.size();
        for (size_t k = 1; whole && k < n; ++k)
            whole = (uint8_t(text[i + k]) & 0xC0) == 0x80;
        // Only the one bad byte is dropped, so reading picks up again at the next byte that starts
        // a whole character.
        if (!whole) {
            ++i;
            continue;
        }
        if (n == 1 && (c < 0x20 || c == 0x7F)) {
            // This blank skips the length check. Once the limit is reached only blanks can still
            // be added, and they are stripped from the end below.
            out += ' ';
        } else if (out.size() + n <= MaxDisplayName) {
            out.append(text, i, n);
        } else {
            // Stops instead of trying shorter characters further on, which would leave gaps. With
            // 127 bytes written, a two-byte character would make 129, so the name ends at 127.
            break;
        }
        i += n;
    }
    // Runs of blanks, left by control characters, count as one.
    std::string squeezed;
    for (char c : out)
        if (!(c == ' ' && (squeezed.empty() || squeezed.back() == ' ')))
            squeezed += c;
    while (!squeezed.empty() && squeezed.back() == ' ')
        squeezed.pop_back();
    return squeezed;
}

// The number in a URI's user part (or a tel: URI's subscriber), digits only,
// with whether it was international. Visual separators are dropped; any
// other character means the user part is a name, not a number.
bool numberOf(std::string_view user, std::string& digits, bool& international) {
    user = user.substr(0, user.find(';'));
    digits.clear();
    international = false;
    // A plus sign may arrive percent-encoded: %2B4930 gives 4930 and international, just as +4930
    // does.
    if (user.size() >= 3 && user[0] == '%' && user[1] == '2' &&
        (user[2] == 'B' || user[2] == 'b')) {
        international = true;
        user.remove_prefix(3);
    } else if (!user.empty() && user.front() == '+') {
        international = true;
        user.remove_prefix(1);
    }
    for (char c : user) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '-' && c != '.' && c != ' ' && c != '(' && c != ')')
            return false;
    }
    return !digits.empty();
}

struct Identity {
    bool ok = false;
    std::string name;
    std::string number;
    bool international = false;
    bool anonymous = false;
    // Points into the text given to identityOf. callerOf reads it only for Remote-Party-ID, inside
    // the block that keeps that text alive.
    pl params{};
};

Identity identityOf(std::string_view value) {
    Identity id;
    // A missing or overlong header leaves ok false, and callerOf then goes on to the next source.
    if (value.empty() || value.size() > MaxIdentityHeader)
        return id;
    // The first of a list: P-Asserted-Identity may carry a sip: and a tel: URI.
    for (std::string_view item : listItems(value)) {
        sip_addr addr{};
        pl p{item.data(), item.size()};
        if (sip_addr_decode(&addr, &p) != 0)
            continue;
        id.ok = true;
        id.name = cleanName(view(addr.dname));
        id.params = addr.params;
        const std::string_view scheme = view(addr.uri.scheme);
        // A tel: URI has no '@', so libre puts the subscriber number in the host field.
        const std::string_view user =
            equalsNoCase(scheme, "tel") ? view(addr.uri.host) : view(addr.uri.user);
        id.anonymous = equalsNoCase(user.substr(0, user.find(';')), "anonymous") ||
                       equalsNoCase(view(addr.uri.host), "anonymous.invalid");
        // The search ends at the first item with a usable number. For <sip:alice@a>, <tel:+4930>
        // the first gives none, and the second gives 4930, international.
        if (numberOf(user, id.number, id.international))
            return id;
    }
    return id;
}

std::string headerValue(const sip_msg& msg, sip_hdrid hdr) {
    const sip_hdr* h = sip_msg_hdr(&msg, hdr);
    return h ? std::string(view(h->val)) : std::string();
}

std::string headerValue(const sip_msg& msg, const char* name) {
    const sip_hdr* h = sip_msg_xhdr(&msg, name);
    return h ? std::string(view(h->val)) : std::string();
}

bool privacyWithholds(const sip_msg& msg) {
    bool withheld = false;
    // The callback returns true to stop the walk over the headers. It captures nothing, as libre
    // takes a plain function pointer, so the result travels through arg.
    sip_msg_hdr_apply(
        &msg, true, SIP_HDR_PRIVACY,
        [](const sip_hdr* hdr, const sip_msg*, void* arg) {
            std::string_view v = view(hdr->val);
            size_t start = 0;
            // Ends once start passes the size. In "critical; id" the first token ends at 8, the
            // next starts at 9 and is trimmed to "id", which withholds.
            while (start <= v.size()) {
                size_t end = v.find_first_of(";,", start);
                if (end == std::string_view::npos)
                    end = v.size();
                const std::string_view token = trim(v.substr(start, end - start));
                if (equalsNoCase(token, "id") || equalsNoCase(token, "header") ||
                    equalsNoCase(token, "user")) {
                    *static_cast<bool*>(arg) = true;
                    return true;
                }
                start = end + 1;
            }
            return false;
        },
        &withheld);
    return withheld;
}

// A missing parameter and an empty one both come back as an empty string.
std::string paramOf(const pl& params, const char* name) {
    pl value{};
    if (msg_param_decode(&params, name, &value) != 0)
        return {};
    return std::string(view(value));
}

std::string digitsOnly(std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find(';')))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

} // namespace

SipCaller callerOf(const sip_msg& invite, std::string_view contactUser) {
    SipCaller caller;

    Identity from;
    // From arrives already split up by libre, so it does not go through identityOf and is marked
    // usable here.
    from.ok = true;
    from.name = cleanName(view(invite.from.dname));
    const std::string_view fromUser = view(invite.from.uri.user);
    from.anonymous = equalsNoCase(fromUser.substr(0, fromUser.find(';')), "anonymous") ||
                     equalsNoCase(view(invite.from.uri.host), "anonymous.invalid");
    if (equalsNoCase(view(invite.from.uri.scheme), "tel"))
        numberOf(view(invite.from.uri.host), from.number, from.international);
    else
        numberOf(fromUser, from.number, from.international);

    const Identity asserted = identityOf(headerValue(invite, SIP_HDR_P_ASSERTED_IDENTITY));
    Identity party;
    bool partyHidesName = false;
    bool partyWithholds = false;
    if (const std::string rpid = headerValue(invite, "Remote-Party-ID"); !rpid.empty()) {
        party = identityOf(rpid);
        const std::string role = paramOf(party.params, "party");
        // Another role describes somebody other than the caller, so the whole identity is
        // discarded. A header without a role is taken as the caller's.
        if (!role.empty() && !equalsNoCase(role, "calling")) {
            party = Identity{};
        } else if (party.ok) {
            const std::string privacy = paramOf(party.params, "privacy");
            // "full" and "uri" withhold the caller altogether, whichever header the number would
            // come from; "name" only passes over this header's name.
            partyWithholds = equalsNoCase(privacy, "full") || equalsNoCase(privacy, "uri");
            partyHidesName = equalsNoCase(privacy, "name");
        }
    }

    // One sign is enough, and number and name then both stay empty. An anonymous From withholds
    // even when the network asserted a number, while an anonymous asserted identity counts only if
    // it has no number.
    caller.withheld = privacyWithholds(invite) || partyWithholds || from.anonymous ||
                      (asserted.ok && asserted.anonymous && asserted.number.empty());
    if (!caller.withheld) {
        for (const Identity* id :
             std::initializer_list<const Identity*>{&asserted, &party, &from}) {
            if (id->ok && !id->number.empty()) {
                caller.number = id->number;
                caller.typeOctet = id->international ? 0x91 : 0x81;
                break;
            }
        }
        // Chosen apart from the number, so the two may come from different headers: an asserted
        // number without a name can be shown with the name in From.
        for (const Identity* id :
             std::initializer_list<const Identity*>{&asserted, &party, &from}) {
            if (id == &party && partyHidesName)
                continue;
            std::string digits;
            bool international;
            // A name that is only a number says nothing a number does not.
            if (id->ok && !id->name.empty() && !numberOf(id->name, digits, international) &&
                !equalsNoCase(id->name, "anonymous")) {
                caller.displayName = id->name;
                break;
            }
        }
    }

    const std::string_view requestUser = view(invite.uri.user);
    // If the line registered as "line1" and the INVITE asks for "line1", the digit 1 is no called
    // number; the match with contactUser makes To decide. To also decides when the request has no
    // digits.
    caller.called = digitsOnly(requestUser);
    if (caller.called.empty() || requestUser.substr(0, requestUser.find(';')) ==
                                     contactUser.substr(0, contactUser.find(';')))
        caller.called = digitsOnly(view(invite.to.uri.user));
    return caller;
}

// For 4930 with type 0x91 the content is five bytes: 91 34 39 33 30.
std::vector<uint8_t> callingNumber(const SipCaller& caller) {
    std::vector<uint8_t> content;
    if (caller.number.empty())
        return content;
    content.push_back(caller.typeOctet);
    content.insert(content.end(), caller.number.begin(), caller.number.end());
    return content;
}

std::vector<uint8_t> callerNameInd(uint16_t applId, uint16_t number, uint16_t plci,
                                   std::string_view name) {
    std::vector<uint8_t> m = messageHeader(applId, 0xFF, 0x02, number);
    for (char c : {'R', 'T', 'C', 'D'})
        put8(m, uint8_t(c));
    put16(m, plci);
    put8(m, 3);
    put32(m, 0);
    // The length goes out as one byte, so the name is cut to what it can count, and the same n
    // limits the bytes copied. Names from callerOf are shorter than this already.
    const size_t n = std::min<size_t>(name.size(), 255);
    put8(m, uint8_t(n));
    m.insert(m.end(), name.begin(), name.begin() + std::ptrdiff_t(n));
    return finishMessage(std::move(m));
}

bool completedElsewhere(const sip_msg& cancel) {
    bool elsewhere = false;
    sip_msg_hdr_apply(
        &cancel, true, SIP_HDR_REASON,
        [](const sip_hdr* hdr, const sip_msg*, void* arg) {
            // Passes over this header only; returning false lets the walk go on to the next
            // Reason.
            if (hdr->val.l > MaxIdentityHeader)
                return false;
            for (std::string_view item : listItems(view(hdr->val))) {
                const size_t semi = item.find(';');
                const std::string_view protocol = trim(item.substr(0, semi));
                if (semi == std::string_view::npos)
                    continue;
                // The view starts at the semicolon, so libre sees the parameters with their
                // leading separator.
                const std::string_view rest = item.substr(semi);
                pl params{rest.data(), rest.size()};
                const std::string cause = paramOf(params, "cause");
                // The cause counts only with its own protocol: "Q.850;cause=16, SIP;cause=200"
                // matches on its second item, while "SIP;cause=26" does not match.
                if ((equalsNoCase(protocol, "SIP") && cause == "200") ||
                    (equalsNoCase(protocol, "Q.850") && cause == "26")) {
                    *static_cast<bool*>(arg) = true;
                    return true;
                }
            }
            return false;
        },
        &elsewhere);
    return elsewhere;
}

} // namespace bridge::sip
