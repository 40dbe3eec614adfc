// message_table: the texts of the message files as C++ tables, so that the
// program still has every text when a file beside it is missing or damaged.
//
//   message_table OUTPUT LIBRARY_FILE SYSTEM_PART...
//
// OUTPUT gets two sorted tables of { id, text }: builtInLibraryMessages from
// LIBRARY_FILE and builtInSystemMessages from all SYSTEM_PARTs. Each text is
// what the message service delivers for its number without inserts (README.md
// beside this file gives the format). A file the service would call damaged
// fails the build, with the reason.
//
// It stands alone, without the platform layer: the build runs it before any
// library exists. A test holds its texts against the service's.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using Table = std::map<unsigned long, std::string>;

bool fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "message_table: %s: %s\n", file.c_str(), reason.c_str());
    return false;
}

// A header line holds a full stop and a number; "." followed by anything
// else but a second full stop is a damaged header, which no number reaches.
enum class Header { None, Valid, Damaged };

Header header(std::string line, unsigned long& number) {
    if (line.empty() || line[0] != '.' || (line.size() > 1 && line[1] == '.')) {
        return Header::None;
    }
    while (line.size() > 1 && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    const std::string digits = line.substr(1);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return Header::Damaged;
    }
    const unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) {
        return Header::Damaged;
    }
    number = static_cast<unsigned long>(value);
    return Header::Valid;
}

bool read(const std::string& file, Table& table) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return fail(file, "cannot be read");
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string content = whole.str();
    if (content.find('\0') != std::string::npos) {
        return fail(file, "holds a NUL byte");
    }
    std::string* text = nullptr;
    auto finish = [&] {
        if (text && !text->empty() && text->back() == '\n') {
            text->pop_back();
            if (!text->empty() && text->back() == '\r') {
                text->pop_back();
            }
        }
    };
    size_t pos = 0;
    while (pos < content.size()) {
        size_t lf = content.find('\n', pos);
        size_t next = lf == std::string::npos ? content.size() : lf + 1;
        std::string line = content.substr(pos, next - pos);
        std::string bare = lf == std::string::npos ? line : line.substr(0, line.size() - 1);
        pos = next;
        unsigned long number = 0;
        Header h = header(bare, number);
        if (h == Header::None) {
            if (text) {
                text->append(line.compare(0, 2, "..") == 0 ? line.substr(1) : line);
            }
            continue;
        }
        finish();
        text = nullptr;
        if (h == Header::Valid) {
            auto [at, fresh] = table.emplace(number, std::string());
            if (!fresh) {
                return fail(file, "message " + std::to_string(number) + " is given twice");
            }
            text = &at->second;
        }
    }
    finish();
    return true;
}

// A C++ string literal: printable ASCII as it is, every other byte in octal,
// which never runs on into the character after it.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
    }
    return out + "\"";
}

void write(std::ostream& out, const char* name, const Table& table) {
    out << "const BuiltInMessage " << name << "[] = {\n";
    for (const auto& [id, text] : table) {
        out << "    {" << id << "UL, " << literal(text) << "},\n";
    }
    out << "};\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: message_table OUTPUT LIBRARY_FILE SYSTEM_PART...\n");
        return 2;
    }
    Table library, system;
    if (!read(argv[2], library)) {
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        Table part;
        if (!read(argv[i], part)) {
            return 1;
        }
        for (auto& [id, text] : part) {
            if (!system.emplace(id, std::move(text)).second) {
                fail(argv[i], "message " + std::to_string(id) + " is in another part too");
                return 1;
            }
        }
    }
    const std::string output = argv[1];
    std::ofstream out(output + ".tmp", std::ios::binary);
    out << "// Made by message_table from the message files; not to be edited.\n";
    write(out, "builtInLibraryMessages", library);
    write(out, "builtInSystemMessages", system);
    out.close();
    if (!out || std::rename((output + ".tmp").c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "message_table: %s cannot be written\n", output.c_str());
        return 1;
    }
    return 0;
}
