/*
 * Parses JSON text by recursive descent and offers read-only lookups on the resulting tree.
 * SimJson::parse runs one Parser over the text: value() picks a branch from the first character,
 * and object() and array() call it again for their contents. The methods share the cursor pos, and
 * each leaves it just past what it consumed. A false return ends the entire parse, so partly
 * filled values are dropped. The lookups answer a miss with one shared null value.
 */
#include "tests/support/SimJson.h"

#include <cstdlib>

class SimJson::Parser {
public:
    explicit Parser(std::string_view t) : text(t) {}

    bool value(SimJson& out, int depth) {
        skipBlanks();
        // The outermost value has depth 0, so 65 nested arrays still parse and a value at depth 65
        // is refused, which bounds the recursion. The size check also lets the code below read
        // text[pos].
        if (pos >= text.size() || depth > 64) {
            return false;
        }
        char c = text[pos];
        if (c == '{') {
            return object(out, depth);
        }
        if (c == '[') {
            return array(out, depth);
        }
        if (c == '"') {
            out.kind = Type::String;
            return stringValue(out.string);
        }
        if (literal("true")) {
            out.kind = Type::Bool;
            out.boolean = true;
            return true;
        }
        // Only the kind is set, because callers pass a fresh SimJson whose boolean is already
        // false. The null case likewise relies on the default kind.
        if (literal("false")) {
            out.kind = Type::Bool;
            return true;
        }
        if (literal("null")) {
            return true;
        }
        return numberValue(out);
    }

    bool atEnd() {
        skipBlanks();
        return pos == text.size();
    }

private:
    void skipBlanks() {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t')) {
            ++pos;
        }
    }

    bool literal(std::string_view word) {
        // substr clamps at the end of the text, so a cut-off word such as "tru" compares unequal
        // instead of reading too far.
        if (text.substr(pos, word.size()) != word) {
            return false;
        }
        pos += word.size();
        return true;
    }

    bool expect(char c) {
        skipBlanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    bool object(SimJson& out, int depth) {
        out.kind = Type::Object;
        ++pos;
        if (expect('}')) {
            return true;
        }
        // A comma commits to another member, so a trailing comma as in {"a":1,} fails in
        // stringValue at the brace. Duplicate keys are all kept, in text order.
        do {
            std::string key;
            SimJson member;
            skipBlanks();
            if (!stringValue(key) || !expect(':') || !value(member, depth + 1)) {
                return false;
            }
            out.members.emplace_back(std::move(key), std::move(member));
        } while (expect(','));
        return expect('}');
    }

    bool array(SimJson& out, int depth) {
        out.kind = Type::Array;
        ++pos;
        if (expect(']')) {
            return true;
        }
        do {
            SimJson item;
            if (!value(item, depth + 1)) {
                return false;
            }
            out.items.push_back(std::move(item));
        } while (expect(','));
        return expect(']');
    }

    // Escapes below U+0100 become that byte, as the simulator writes them.
    bool stringValue(std::string& out) {
        if (pos >= text.size() || text[pos] != '"') {
            return false;
        }
        ++pos;
        while (pos < text.size() && text[pos] != '"') {
            char c = text[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= text.size()) {
                return false;
            }
            char e = text[pos++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (pos + 4 > text.size()) {
                    return false;
                }
                std::string hex(text.substr(pos, 4));
                char* end = nullptr;
                long code = std::strtol(hex.c_str(), &end, 16);
                if (*end || code > 0xFF) {
                    return false;
                }
                out += static_cast<char>(code);
                pos += 4;
                break;
            }
            default:
                out += e;
            }
        }
        // True only if the loop stopped at the closing quote, which is stepped over here.
        return pos++ < text.size();
    }

    bool numberValue(SimJson& out) {
        // strtod needs a terminating NUL, which a string_view doesn't promise, so a short copy is
        // converted. end then tells how many characters to skip.
        std::string rest(text.substr(pos, 40));
        char* end = nullptr;
        out.number = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) {
            return false;
        }
        out.kind = Type::Number;
        pos += static_cast<size_t>(end - rest.c_str());
        return true;
    }

    std::string_view text;
    size_t pos = 0;
};

std::optional<SimJson> SimJson::parse(std::string_view text) {
    Parser parser(text);
    SimJson out;
    if (!parser.value(out, 0) || !parser.atEnd()) {
        return std::nullopt;
    }
    return out;
}

static const SimJson& nullValue() {
    static const SimJson none;
    return none;
}

const SimJson& SimJson::operator[](std::string_view key) const {
    // The first match wins for duplicate keys. Values other than objects have no members and so
    // give null. The reference is valid only as long as this value is.
    for (const auto& [name, member] : members) {
        if (name == key) {
            return member;
        }
    }
    return nullValue();
}

const SimJson& SimJson::operator[](size_t index) const {
    return kind == Type::Array && index < items.size() ? items[index] : nullValue();
}

bool SimJson::has(std::string_view key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return true;
        }
    }
    return false;
}
