/*
 * Turns the text of a vCard file into contacts, each with one name and its numbers. The text is
 * cut into physical lines, read joins these into logical ones, parseProperty splits a logical line
 * into name, parameters and raw value, and decoded makes UTF-8 of that value before escapes are
 * resolved. read is a small state machine: it gathers names and numbers between BEGIN and END, and
 * settles the contact's name at END. The first structural error empties the result and leaves only
 * a message with a line number. The helpers share no state; the lines are views into the caller's
 * text.
 */
#include "phonebook/VCardReader.h"

#include "lib/base/PlainText.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper takes only values of an unsigned char (or EOF), so bytes above 0x7F must be cast
        // before the call.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Strips spaces and tabs only. The result is a view, so the text behind it must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// One physical line of the file and its number (from 1).
struct Line {
    std::string_view text;
    size_t number;
};

// Accepts LF and CRLF ends: "a\r\nb" gives {"a", 1} and {"b", 2}. A line end at the very end of
// the text adds no empty line after it.
std::vector<Line> physicalLines(std::string_view text) {
    std::vector<Line> lines;
    size_t number = 1;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({line, number++});
        if (end == text.npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// One logical line taken apart. The flags record how the value has to be decoded later;
// parseProperty itself leaves it untouched.
struct Property {
    std::string name;  // upper case, without a group
    std::string value; // raw, still escaped and encoded
    bool quotedPrintable = false;
    bool latin1 = false;
    bool uri = false;
    size_t line = 0;
};

// Takes either case of digit; -1 for any other character, which the decoder uses to tell an escape
// from a plain '='.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string decodeQuotedPrintable(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // An '=' without two hex digits after it is copied as it stands, so malformed input loses
        // nothing. "=C3" becomes 12 * 16 + 3 = 195, the byte 0xC3.
        if (in[i] == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 &&
            hexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 gives 0xC0 | 3 =
    // 0xC3 and 0x80 | 0x29 = 0xA9.
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Bytes that are not UTF-8 become '?', so that a description never holds
// half a character.
std::string validUtf8(std::string_view in) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // The lead byte's high bits give the length of the sequence; 0 marks a byte that cannot
        // start one, such as a stray continuation byte.
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // The length is checked against the end before the continuation bytes are read. Lead bytes
        // 0xC0 and 0xC1 could only encode ASCII in two bytes and are refused.
        bool good = length > 0 && i + length <= in.size() && !(length == 2 && c < 0xC2);
        for (size_t k = 1; good && k < length; ++k) {
            good = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        }
        if (good) {
            out.append(in.substr(i, length));
            i += length;
        } else {
            out += '?';
            // Only one byte is skipped, so a valid character right after a broken lead byte
            // survives: 0xE9 followed by "t" gives "?t".
            ++i;
        }
    }
    return out;
}

// The components of a value split at unescaped `separator`, each with the
// escapes of 3.0 and 4.0 resolved; a value of one component (FN, TEL) has
// no separator, so that no byte of the data can cut it.
std::vector<std::string> components(std::string_view value, std::optional<char> separator) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The escaped character is consumed here, before the separator test, so "a\;b;c" splits
        // into "a;b" and "c". A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out.back() += next == 'n' || next == 'N' ? ' ' : next;
        } else if (separator && c == *separator) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Without a separator components returns exactly one element, also for an empty value, so index 0
// exists.
std::string unescaped(std::string_view value) {
    return components(value, std::nullopt)[0];
}

// The order matters: the charset describes the bytes that quoted-printable stands for, so "=E9"
// must become 0xE9 before it is converted. The UTF-8 check comes last and sees the final bytes.
std::string decoded(const Property& p) {
    std::string text = p.quotedPrintable ? decodeQuotedPrintable(p.value) : p.value;
    if (p.latin1) {
        text = latin1ToUtf8(text);
    }
    return validUtf8(text);
}

// Line breaks and tabs of a name would split the phone book's line; other
// control characters (an ESC sequence) would reach the log and terminals.
std::string oneLine(std::string text) {
    // Done before trimming, so that a line break at either end becomes a space and is trimmed too.
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return plainText(trimmed(text));
}

// Splits "group.NAME;PARAM=x;PARAM:value"; FALSE when there is no ':'
// outside quoted parameter values or no name.
bool parseProperty(std::string_view line, Property& out) {
    bool quoted = false;
    size_t colon = line.npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            // The first unquoted colon ends the head; later ones belong to the value, so
            // "TEL;VALUE=uri:tel:+49" keeps "tel:+49".
            colon = i;
            break;
        }
    }
    if (colon == line.npos) {
        return false;
    }
    out.value = std::string(line.substr(colon + 1));
    std::string_view head = line.substr(0, colon);
    std::vector<std::string_view> parts;
    quoted = false;
    size_t start = 0;
    // Runs one step past the end to push the last part, so parts holds at least one element, even
    // for an empty head.
    for (size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"') {
            quoted = !quoted;
        } else if (i == head.size() || (head[i] == ';' && !quoted)) {
            parts.push_back(head.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string_view name = trimmed(parts[0]);
    if (size_t dot = name.rfind('.'); dot != name.npos) {
        name.remove_prefix(dot + 1);
    }
    if (name.empty()) {
        return false;
    }
    // The name is reset here but quotedPrintable and uri are only ever switched on, so the caller
    // must pass a fresh Property for each line.
    out.name.clear();
    for (char c : name) {
        out.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view param = trimmed(parts[i]);
        // The encoding may stand without its parameter name, as vCard 2.1 allows.
        if (equalsNoCase(param, "QUOTED-PRINTABLE") ||
            equalsNoCase(param, "ENCODING=QUOTED-PRINTABLE")) {
            out.quotedPrintable = true;
        } else if (startsWithNoCase(param, "CHARSET=")) {
            std::string_view charset = param.substr(8);
            // With any other charset the flag stays false and the bytes are taken as UTF-8, with
            // '?' for what is not.
            out.latin1 = equalsNoCase(charset, "ISO-8859-1") || equalsNoCase(charset, "LATIN1") ||
                         equalsNoCase(charset, "WINDOWS-1252");
        } else if (equalsNoCase(param, "VALUE=uri")) {
            out.uri = true;
        }
    }
    return true;
}

// A TEL value: text, or a tel: URI whose parameters (";ext=") are dropped.
std::string telNumber(const Property& p) {
    std::string value = decoded(p);
    std::string_view v = trimmed(value);
    // The prefix decides, with or without VALUE=uri: "tel:+49301234567;ext=12" gives
    // "+49301234567". Backslash escapes are resolved only for plain text values, not for URIs.
    if (startsWithNoCase(v, "tel:")) {
        v.remove_prefix(4);
        v = v.substr(0, v.find(';'));
    } else if (!p.uri) {
        return oneLine(unescaped(v));
    }
    return oneLine(std::string(v));
}

} // namespace

namespace VCardReader {

bool looksLikeVCard(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return startsWithNoCase(text, "BEGIN:VCARD");
}

ContactFile read(std::string_view text) {
    ContactFile file;
    // Left in place, the byte order mark would become part of the first property's name, and BEGIN
    // would not be recognized.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // Contacts already read are dropped, so a caller never gets part of a damaged file.
    auto fail = [&file](size_t line, const std::string& why) {
        file.contacts.clear();
        file.error = "line " + std::to_string(line) + ": " + why;
        return file;
    };
    if (text.find('\0') != text.npos) {
        return fail(1 + size_t(std::count(text.begin(), text.begin() + text.find('\0'), '\n')),
                    "a NUL byte: this is no vCard text");
    }
    const std::vector<Line> lines = physicalLines(text);
    bool inCard = false;
    Contact card;
    std::string fn, n, org;
    size_t cardLine = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Taken before the loops below advance i, so an error names the line where the property
        // starts.
        const size_t lineNumber = lines[i].number;
        std::string logical(lines[i].text);
        // Folded lines go on after a space or a tab.
        while (i + 1 < lines.size() && !lines[i + 1].text.empty() &&
               (lines[i + 1].text[0] == ' ' || lines[i + 1].text[0] == '\t')) {
            // Exactly one character is the fold mark; further blanks are content: "NOTE:ab" and "
            // cd" join to "NOTE:ab cd".
            logical.append(lines[++i].text.substr(1));
        }
        if (trimmed(logical).empty()) {
            continue;
        }
        Property p;
        if (!parseProperty(logical, p)) {
            return fail(lineNumber, "no property (a name and ':' were expected)");
        }
        // Quoted-printable soft line breaks: a value ending in '=' goes on.
        while (p.quotedPrintable && !p.value.empty() && p.value.back() == '=' &&
               i + 1 < lines.size()) {
            // Joined while still encoded, so a character cut between two lines stays whole: "=C3="
            // and "=BC" become "=C3=BC".
            p.value.pop_back();
            p.value.append(lines[++i].text);
        }
        const std::string value(trimmed(p.value));
        if (p.name == "BEGIN") {
            if (!equalsNoCase(value, "VCARD")) {
                if (!inCard) {
                    return fail(lineNumber, "BEGIN:VCARD was expected");
                }
                continue; // an embedded object of a card
            }
            if (inCard) {
                return fail(lineNumber,
                            "a card begins inside the card of line " + std::to_string(cardLine));
            }
            inCard = true;
            cardLine = lineNumber;
            // The previous card was moved from at its END, and its names must not pass to a card
            // that has none.
            card = Contact{};
            fn.clear();
            n.clear();
            org.clear();
            continue;
        }
        if (!inCard) {
            return fail(lineNumber, "a property outside a card");
        }
        // The END of an embedded object does not match here and falls through the tests below
        // without effect.
        if (p.name == "END" && equalsNoCase(value, "VCARD")) {
            // The choice waits for END because FN, N and ORG may come in any order. A card with
            // none of them is kept, with an empty name.
            if (!fn.empty()) {
                card.name = fn;
            } else if (!n.empty()) {
                card.name = n;
            } else {
                card.name = org;
            }
            file.contacts.push_back(std::move(card));
            inCard = false;
            continue;
        }
        // Checked only where it appears; a card without VERSION is accepted.
        if (p.name == "VERSION") {
            if (value != "2.1" && value != "3.0" && value != "4.0") {
                return fail(lineNumber, "vCard version " + plainText(value) + " is not known");
            }
        } else if (p.name == "FN") {
            fn = oneLine(unescaped(decoded(p)));
        } else if (p.name == "N") {
            // family;given;additional;prefixes;suffixes -> "prefix given additional family suffix"
            std::vector<std::string> parts = components(decoded(p), ';');
            // Missing components become empty and surplus ones are dropped, so the indexes below
            // are in range.
            parts.resize(5);
            std::string name;
            // "Miller;Anna;;Dr.;" gives "Dr. Anna Miller"; empty parts add no space.
            for (size_t k : {3, 1, 2, 0, 4}) {
                std::string part = oneLine(parts[k]);
                for (char& c : part) {
                    // A comma separates several values of one component: "Anna,Maria" becomes
                    // "Anna Maria".
                    if (c == ',') {
                        c = ' ';
                    }
                }
                if (!part.empty()) {
                    name += (name.empty() ? "" : " ") + part;
                }
            }
            n = name;
        } else if (p.name == "ORG") {
            // Only the organization itself counts, not its units: "Firm;Sales" gives "Firm".
            org = oneLine(components(decoded(p), ';')[0]);
        } else if (p.name == "TEL") {
            // Numbers keep the file's order and repeats stay; an empty one is dropped.
            if (std::string number = telNumber(p); !number.empty()) {
                card.numbers.push_back(std::move(number));
            }
        }
    }
    if (inCard) {
        return fail(cardLine, "the card that begins here does not end (END:VCARD is missing)");
    }
    return file;
}

} // namespace VCardReader
