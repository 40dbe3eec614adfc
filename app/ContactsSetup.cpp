/*
 * Turns contact sources and their states into tab-separated lines and back, for both ends of the
 * instance socket. The writers escape each free text before joining; the readers split at the tabs
 * first and unescape afterwards, so a tab or line end inside a field never counts as a separator.
 * Writers and readers must agree on the field counts, seven for an add request and eight for a
 * source line.
 */
#include "app/ContactsSetup.h"

#include <cstdlib>

namespace ContactsSetup {

// The percent sign is escaped too, so that a text already holding "%09" travels as "%2509" and
// does not come back as a tab.
std::string escape(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case '\t':
            out += "%09";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs two characters after the sign. Decoded text is not looked at again: "%2509" gives
        // "%09". Any other code, "%0a" in lower case included, stays as it stands.
        if (field[i] == '%' && field.size() - i >= 3) {
            const std::string code = field.substr(i + 1, 2);
            const char c = code == "25" ? '%' : code == "09" ? '\t' : code == "0A" ? '\n' : 0;
            if (c) {
                out += c;
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

const char* kindWord(ContactSource::Kind kind) {
    return kind == ContactSource::CARDDAV ? "carddav" : "folder";
}

long long numberOf(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

std::vector<std::string> fields(const std::string& line) {
    // Starts with one field, so even an empty line yields one and callers may read f[0] unchecked.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    for (std::string& f : out) {
        f = unescape(f);
    }
    return out;
}

std::string addRequest(const ContactSource& source) {
    return "contacts add\t" + std::string(kindWord(source.kind)) + "\t" + escape(source.location) +
           "\t" + escape(source.user) + "\t" + escape(source.password) + "\t" +
           escape(source.label) + "\t" + escape(source.caFile);
}

bool parseAdd(const std::string& request, ContactSource& source) {
    const std::vector<std::string> f = fields(request);
    // On a refusal the caller's source is left untouched.
    if (f.size() != 7 || f[0] != "contacts add" || (f[1] != "carddav" && f[1] != "folder") ||
        f[2].empty()) {
        return false;
    }
    source = ContactSource{};
    source.kind = f[1] == "carddav" ? ContactSource::CARDDAV : ContactSource::FOLDER;
    source.location = f[2];
    source.user = f[3];
    source.password = f[4];
    source.label = f[5];
    source.caFile = f[6];
    return true;
}

std::string stateLine(const SourceState& state) {
    // The state travels as its enumeration number, so the order of SourceState::Kind is part of
    // the protocol. The line end is left to the caller.
    return "source\t" + std::to_string(state.id) + "\t" + std::to_string(int(state.kind)) + "\t" +
           std::to_string(state.since) + "\t" + std::to_string(state.contacts) + "\t" +
           escape(state.label) + "\t" + escape(state.location) + "\t" + escape(state.reason);
}

bool parseAnswer(const std::string& answer, bool& ok, std::string& why,
                 std::vector<SourceState>& states) {
    // On FALSE, states may still hold the lines read before the bad one, and ok may be set: look
    // at the return value first.
    states.clear();
    std::size_t start = 0;
    bool first = true;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) {
            end = answer.size();
        }
        const std::vector<std::string> f = fields(answer.substr(start, end - start));
        start = end + 1;
        if (first) {
            first = false;
            if (f[0] == "ok") {
                ok = true;
            } else if (f[0] == "error" && f.size() == 2) {
                ok = false;
                why = f[1];
            } else {
                return false;
            }
            continue;
        }
        if (f.size() != 8 || f[0] != "source") {
            return false;
        }
        SourceState s;
        s.id = int(numberOf(f[1]));
        const long long kind = numberOf(f[2]);
        // Checked while still a long long: 4294967296 would narrow to 0 in a 32-bit int and could
        // pass.
        if (kind < SourceState::NEVER_SYNCED || kind > SourceState::DAMAGED) {
            return false;
        }
        s.kind = SourceState::Kind(kind);
        s.since = numberOf(f[3]);
        s.contacts = std::size_t(numberOf(f[4]));
        s.label = f[5];
        s.location = f[6];
        s.reason = f[7];
        states.push_back(std::move(s));
    }
    // An answer without a first line, that is an empty one, is no answer.
    return !first;
}

SourceState stateOf(const ContactSource& source) {
    SourceState s;
    s.id = source.id;
    s.label = source.label;
    s.location = source.location;
    return s;
}

} // namespace ContactsSetup
