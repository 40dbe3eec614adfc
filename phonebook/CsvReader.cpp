/*
 * Turns the text of a contact list into contacts in one pass over complete rows. The separator is
 * guessed from the first line, the text is split into rows that remember their starting line, and
 * the first row then decides which columns are used and whether it is itself data. Contacts are
 * built only after the whole text has split without error, so a result with an error carries no
 * contacts.
 */
#include "phonebook/CsvReader.h"

#include "lib/base/PlainText.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

using Row = std::vector<std::string>;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters for bytes above 0x7F: passing a negative char to std::tolower is
        // undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

bool contains(const std::string& text, std::string_view word) {
    return text.find(word) != text.npos;
}

// The separator of the first line, outside quotes: the most frequent of
// ',', ';' and tab; ',' when it has none.
char separatorOf(std::string_view text) {
    size_t counts[3] = {0, 0, 0};
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            // A doubled quote inside a quoted field flips this twice, so the state after the pair
            // is right without special handling.
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            counts[0] += c == ',';
            counts[1] += c == ';';
            counts[2] += c == '\t';
        }
    }
    // A semicolon must beat the comma outright but wins a tie with the tab: one ';' and one tab
    // give ';', one ',' and one ';' give ','.
    if (counts[1] > counts[0] && counts[1] >= counts[2]) {
        return ';';
    }
    return counts[2] > counts[0] ? '\t' : ',';
}

// Rows with the line each begins on; FALSE with `error` for a quoted field
// that does not end.
bool splitRows(std::string_view text, char separator, std::vector<std::pair<Row, size_t>>& rows,
               std::string& error) {
    Row row;
    std::string field;
    bool quoted = false;
    bool fieldWasQuoted = false;
    size_t line = 1;
    size_t rowLine = 1;
    size_t quoteLine = 0;
    auto endRow = [&] {
        // Spaces inside quotes belong to the field; those around an unquoted one do not.
        row.push_back(fieldWasQuoted ? field : trimmed(field));
        bool blank =
            std::all_of(row.begin(), row.end(), [](const std::string& f) { return f.empty(); });
        if (!blank) {
            rows.emplace_back(std::move(row), rowLine);
        }
        // The row may just have been moved from; clearing it makes it empty for certain before the
        // next fields go in.
        row.clear();
        field.clear();
        fieldWasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes stand for one: "a ""b"" c" in the file becomes a "b" c. The extra
                // step skips the second, which would otherwise end the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') {
                    ++line;
                }
                field += c;
            }
        } else if (c == '"' && trimmed(field).empty()) {
            quoted = true;
            fieldWasQuoted = true;
            quoteLine = line;
            field.clear();
        } else if (c == separator) {
            row.push_back(fieldWasQuoted ? field : trimmed(field));
            field.clear();
            fieldWasQuoted = false;
        } else if (c == '\n') {
            endRow();
            // Line breaks inside quotes have already advanced the count, so a row after a
            // multi-line field still gets its true line number.
            rowLine = ++line;
        } else if (c != '\r') {
            field += c;
        }
    }
    if (quoted) {
        error = "line " + std::to_string(quoteLine) + ": a quoted field does not end";
        return false;
    }
    // Ends a last line that has no line break. After a final line break this makes one empty
    // field, which is dropped as blank.
    endRow();
    return true;
}

bool isNumberHeading(const std::string& h) {
    // Tested first, because "phone 1 - type" also contains "phone" but its cells describe a number
    // instead of holding one. The heading must already be in lower case.
    if (contains(h, "type") || contains(h, "label") || contains(h, "typ")) {
        return false;
    }
    for (std::string_view word :
         {"phone", "tel", "mobile", "cell", "number", "nummer", "handy", "fax", "pager"}) {
        if (contains(h, word)) {
            return true;
        }
    }
    return false;
}

struct Columns {
    std::vector<size_t> numbers;
    // -1 means the column is absent; cell() turns it into empty text.
    long name = -1;
    long first = -1;
    long last = -1;
    long organisation = -1;
};

// What a first row says about the columns; no numbers when it is no
// heading row.
Columns headings(const Row& row) {
    Columns c;
    for (size_t i = 0; i < row.size(); ++i) {
        const std::string h = lower(row[i]);
        if (std::any_of(h.begin(), h.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
            !contains(h, " ")) {
            // "0301234567" is a number, not a heading; "Phone 1 - Value" is.
            return Columns{};
        }
        if (isNumberHeading(h)) {
            c.numbers.push_back(i);
        } else if (h == "name" || h == "full name" || h == "display name" || h == "fn" ||
                   h == "anzeigename" || h == "description" || h == "beschreibung") {
            c.name = long(i);
        } else if (h == "first name" || h == "given name" || h == "vorname") {
            c.first = long(i);
        } else if (h == "last name" || h == "family name" || h == "surname" || h == "nachname") {
            c.last = long(i);
        } else if (h == "company" || h == "organization" || h == "organisation" || h == "firma") {
            c.organisation = long(i);
        }
    }
    return c;
}

std::string cell(const Row& row, long index) {
    // A row may have fewer fields than the heading row, so a missing cell reads as empty.
    return index >= 0 && size_t(index) < row.size() ? row[size_t(index)] : std::string();
}

// Line breaks and tabs of a name would split the phone book's line; other
// control characters (an ESC sequence) would reach the log and terminals.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    // Breaks have become spaces by now, so trimming also removes those at either end.
    return plainText(trimmed(text));
}

} // namespace

namespace CsvReader {

ContactFile read(std::string_view text) {
    ContactFile file;
    // A byte order mark left in place would become part of the first heading, and "name" would no
    // longer match.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (size_t nul = text.find('\0'); nul != text.npos) {
        file.error = "line " +
                     std::to_string(1 + std::count(text.begin(), text.begin() + long(nul), '\n')) +
                     ": a NUL byte: this is no text file";
        return file;
    }
    std::vector<std::pair<Row, size_t>> rows;
    if (!splitRows(text, separatorOf(text), rows, file.error)) {
        return file;
    }
    // A text of blank lines only is no error; it gives no contacts, and there is no front row to
    // look at.
    if (rows.empty()) {
        return file;
    }
    Columns columns = headings(rows.front().first);
    size_t firstRow = 1;
    if (columns.numbers.empty()) {
        // Name headings without a number column mean a list that cannot be used. Without either,
        // the first row is taken as data, so it is read again from index 0 with the fixed columns.
        const bool heading = columns.name >= 0 || columns.first >= 0 || columns.last >= 0;
        if (heading) {
            file.error =
                "line " + std::to_string(rows.front().second) + ": no column holds phone numbers";
            return file;
        }
        columns = Columns{};
        columns.numbers = {0};
        columns.name = 1;
        firstRow = 0;
    }
    for (size_t r = firstRow; r < rows.size(); ++r) {
        const Row& row = rows[r].first;
        Contact contact;
        contact.name = oneLine(cell(row, columns.name));
        if (contact.name.empty()) {
            // Trimming removes the joining space when one part is missing, and leaves nothing when
            // both are, so the organisation is tried next.
            contact.name =
                oneLine(trimmed(cell(row, columns.first) + " " + cell(row, columns.last)));
        }
        if (contact.name.empty()) {
            contact.name = oneLine(cell(row, columns.organisation));
        }
        for (size_t column : columns.numbers) {
            // Some address books put several numbers in one cell.
            std::string value = cell(row, long(column));
            size_t start = 0;
            // "030 1 ::: 030 2" splits at 6 and goes on at 9, giving "030 1" and "030 2". Start
            // may equal the size after a trailing ":::"; that last piece is empty and is skipped.
            while (start <= value.size()) {
                size_t end = value.find(":::", start);
                std::string number =
                    oneLine(value.substr(start, end == value.npos ? end : end - start));
                if (!number.empty()) {
                    contact.numbers.push_back(std::move(number));
                }
                if (end == value.npos) {
                    break;
                }
                start = end + 3;
            }
        }
        file.contacts.push_back(std::move(contact));
    }
    return file;
}

} // namespace CsvReader
