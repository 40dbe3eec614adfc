#include "blocklist/BlockList.h"

#include "lib/base/OFileLock.h"

#include "lib/base/PlainText.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

// What lookups read: built aside by a load, then swapped in whole.
struct BlockList::Table {
    std::vector<Entry> entries;
    // Exact entries by key, and by the E.164 form the plan gives them; the
    // value is the entry's place in entries.
    std::unordered_map<std::string, std::size_t> exact;
    // Prefixes, sorted, without any that a shorter one covers: the one
    // before a number in this order is then the only one that can match it.
    std::vector<std::pair<std::string, std::size_t>> plainPrefixes;
    std::vector<std::pair<std::string, std::size_t>> e164Prefixes;
};

namespace {

bool isWriting(char c) {
    return c == ' ' || c == '\t' || c == '-' || c == '/' || c == '.' || c == '(' || c == ')';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

using Prefixes = std::vector<std::pair<std::string, std::size_t>>;

void prune(Prefixes& prefixes) {
    std::sort(prefixes.begin(), prefixes.end());
    Prefixes kept;
    for (auto& prefix : prefixes) {
        if (kept.empty() || !prefix.first.starts_with(kept.back().first)) {
            kept.push_back(std::move(prefix));
        }
    }
    prefixes = std::move(kept);
}

const std::pair<std::string, std::size_t>* prefixOf(const Prefixes& prefixes,
                                                    std::string_view number) {
    if (number.empty()) {
        return nullptr;
    }
    auto after = std::upper_bound(
        prefixes.begin(), prefixes.end(), number,
        [](std::string_view value, const auto& prefix) { return value < prefix.first; });
    if (after == prefixes.begin()) {
        return nullptr;
    }
    const auto& candidate = *std::prev(after);
    return number.starts_with(candidate.first) ? &candidate : nullptr;
}

// The file that a change replaces: what a link points to, not the link.
fs::path replacedFile(const std::string& name) {
    std::error_code error;
    fs::path target(name);
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error) {
            return {};
        }
    }
    return target;
}

// Lines of a file in blocks, none longer than the list takes: a longer one
// comes in pieces, so that a huge line costs no memory.
class LineReader {
public:
    explicit LineReader(const std::string& name)
        : file(std::fopen(name.c_str(), "rb")), block(65536) {}
    ~LineReader() {
        if (file) {
            std::fclose(file);
        }
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const { return file != nullptr; }
    bool failed() const { return file && std::ferror(file); }
    std::uintmax_t consumed() const { return taken; }

    // The next piece into `piece`: a whole line without its LF (ended), or
    // the first MAX_LINE + 1 bytes of a longer one, or its rest in pieces.
    // FALSE at the end of the file.
    bool next(std::string& piece, bool& ended) {
        piece.clear();
        ended = false;
        while (true) {
            if (at == length) {
                length = file ? std::fread(block.data(), 1, block.size(), file) : 0;
                at = 0;
                if (length == 0) {
                    return !piece.empty();
                }
            }
            const std::size_t room = BlockList::MAX_LINE + 1 - piece.size();
            const std::size_t span = std::min(length - at, room);
            const char* from = block.data();
            const void* lf = std::memchr(from + at, '\n', span);
            const std::size_t upTo =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : at + span;
            piece.append(from + at, upTo - at);
            taken += upTo - at;
            at = upTo;
            if (lf) {
                ++at;
                ++taken;
                ended = true;
                return true;
            }
            if (piece.size() > BlockList::MAX_LINE) {
                return true;
            }
        }
    }

private:
    std::FILE* file;
    // On the heap: the start-up thread's stack is small.
    std::vector<char> block;
    std::size_t at = 0;
    std::size_t length = 0;
    std::uintmax_t taken = 0;
};

// The entry of a line, if any; silent for a line that is none and says
// nothing (empty, a comment).
struct LineEntry {
    std::optional<BlockList::Entry> entry;
    bool silent = false;
};

LineEntry entryOfLine(std::string_view line) {
    LineEntry result;
    line = trimmed(line);
    if (line.empty() || line.front() == '#') {
        result.silent = true;
        return result;
    }
    const std::size_t separator = line.find(';');
    result.entry = BlockList::parse(line.substr(0, separator));
    if (result.entry && separator != std::string_view::npos) {
        result.entry->note = plainText(trimmed(line.substr(separator + 1)));
    }
    return result;
}

// A text of the file as a message may quote it.
std::string inQuotes(std::string_view text) {
    constexpr std::size_t MOST = 40;
    std::string shown = plainText(text.substr(0, MOST));
    if (text.size() > MOST) {
        shown += "...";
    }
    return "\"" + shown + "\"";
}


// Writes through a buffer, so that a file of many short lines costs few
// writes; the first failure stays.
class ReplacementWriter {
public:
    explicit ReplacementWriter(HFILE file) : file(file) {}
    void write(std::string_view bytes) {
        buffer.append(bytes);
        if (buffer.size() >= 65536) {
            flush();
        }
        if (!bytes.empty()) {
            last = bytes.back();
        }
    }
    APIRET finish() {
        flush();
        if (APIRET synced = DosResetBuffer(file); rc == NO_ERROR) {
            rc = synced;
        }
        return rc;
    }
    // The last byte written, 0 before any.
    char lastByte() const { return last; }

private:
    void flush() {
        if (rc == NO_ERROR && !buffer.empty()) {
            ULONG written = 0;
            rc = DosWrite(file, buffer.data(), static_cast<ULONG>(buffer.size()), &written);
            if (rc == NO_ERROR && written != buffer.size()) {
                rc = ERROR_WRITE_FAULT;
            }
        }
        buffer.clear();
    }

    HFILE file;
    std::string buffer;
    APIRET rc = NO_ERROR;
    char last = 0;
};

} // namespace

std::optional<BlockList::Entry> BlockList::parse(std::string_view text) {
    text = trimmed(text);
    Entry entry;
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isWriting(c)) {
            continue;
        }
        if (c >= '0' && c <= '9') {
            digit = true;
            entry.key += c;
        } else if (c == '#') {
            entry.key += c;
        } else if (c == '+') {
            // Only where an international number starts.
            if (!entry.key.empty()) {
                return std::nullopt;
            }
            entry.key += c;
        } else if (c == '*') {
            // A '*' that ends the entry makes it a prefix; one inside is a
            // number's own (a service code).
            if (i + 1 == text.size()) {
                entry.kind = Entry::PREFIX;
            } else {
                entry.key += c;
            }
        } else {
            return std::nullopt;
        }
    }
    // A prefix without a digit would block every call.
    if (!digit) {
        return std::nullopt;
    }
    return entry;
}

BlockList::BlockList(std::string fileName)
    : file(std::move(fileName)), table(std::make_shared<const Table>()) {}

BlockList::~BlockList() = default;

bool BlockList::blocked(std::string_view number, std::string_view e164) const {
    return match(number, e164).has_value();
}

std::optional<BlockList::Entry> BlockList::match(std::string_view number,
                                                 std::string_view e164) const {
    const std::shared_ptr<const Table> now = table.load();
    for (std::string_view form : {number, e164}) {
        if (form.empty()) {
            continue;
        }
        if (auto found = now->exact.find(std::string(form)); found != now->exact.end()) {
            return now->entries[found->second];
        }
    }
    if (const auto* prefix = prefixOf(now->plainPrefixes, number)) {
        return now->entries[prefix->second];
    }
    if (const auto* prefix = prefixOf(now->e164Prefixes, e164)) {
        return now->entries[prefix->second];
    }
    return std::nullopt;
}

std::size_t BlockList::size() const {
    return table.load()->entries.size();
}

BlockList::FileStamp BlockList::stampOf(const std::string& name) {
    std::error_code error;
    FileStamp stamp;
    const auto size = fs::file_size(name, error);
    if (error) {
        return stamp;
    }
    const auto time = fs::last_write_time(name, error);
    if (error) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = size;
    stamp.time = time.time_since_epoch().count();
    return stamp;
}

std::shared_ptr<const BlockList::Table> BlockList::build(std::vector<Entry> from) const {
    auto made = std::make_shared<Table>();
    made->entries = std::move(from);
    const std::shared_ptr<const NumberPlan> numbers = plan.load();
    for (std::size_t i = 0; i < made->entries.size(); ++i) {
        const Entry& entry = made->entries[i];
        if (entry.kind == Entry::PREFIX) {
            (entry.key.starts_with('+') ? made->e164Prefixes : made->plainPrefixes)
                .emplace_back(entry.key, i);
            continue;
        }
        // The first line of a key wins, as the file reads.
        made->exact.emplace(entry.key, i);
        if (numbers) {
            if (std::string e164 = numbers->writtenToE164(entry.key); !e164.empty()) {
                made->exact.emplace(std::move(e164), i);
            }
        }
    }
    prune(made->plainPrefixes);
    prune(made->e164Prefixes);
    return made;
}

void BlockList::load() {
    std::lock_guard hold(fileLock);
    loadLocked();
}

bool BlockList::refresh() {
    std::lock_guard hold(fileLock);
    if (stampOf(file) == known) {
        return false;
    }
    loadLocked();
    return true;
}

void BlockList::loadLocked() {
    if (fs::path target = replacedFile(file); !target.empty()) {
        DosRemoveStaleReplacements(target.c_str());
    }
    // Taken before the read: a change made meanwhile shows at the next refresh.
    known = stampOf(file);
    std::vector<Entry> read;
    LineReader lines(file);
    std::string piece;
    bool ended = false;
    long lineNumber = 0;
    long damaged = 0;
    long firstDamaged = 0;
    std::string firstText;
    bool cut = false;
    bool continuing = false;
    while (lines.next(piece, ended)) {
        // The rest of a line too long to be an entry.
        if (continuing) {
            continuing = !ended;
            continue;
        }
        ++lineNumber;
        if (lines.consumed() > MAX_BYTES) {
            cut = true;
            break;
        }
        LineEntry line;
        if (piece.size() <= MAX_LINE && piece.find('\0') == std::string::npos) {
            line = entryOfLine(piece);
        }
        continuing = !ended && piece.size() > MAX_LINE;
        if (line.entry) {
            if (read.size() == MAX_ENTRIES) {
                cut = true;
                break;
            }
            read.push_back(std::move(*line.entry));
            continue;
        }
        if (line.silent) {
            continue;
        }
        // Said once, however often the file is read: a line the user has
        // not mended yet is no news. What is remembered is bounded too; a
        // file of more damaged lines says those beyond again.
        const std::size_t hash = std::hash<std::string>{}(piece);
        if (damagedSaid.size() < MAX_ENTRIES ? damagedSaid.insert(hash).second
                                             : !damagedSaid.contains(hash)) {
            if (++damaged == 1) {
                firstDamaged = lineNumber;
                firstText = piece;
            }
        }
    }
    if (lines.failed()) {
        tell("Block list " + file + " could not be read to its end; the calls it holds further " +
             "on are not blocked.");
    }
    if (damaged == 1) {
        tell("Block list " + file + ": line " + std::to_string(firstDamaged) +
             " is no number nor prefix and is skipped: " + inQuotes(firstText));
    } else if (damaged > 1) {
        tell("Block list " + file + ": " + std::to_string(damaged) +
             " lines are no numbers nor prefixes and are skipped, the first line " +
             std::to_string(firstDamaged) + ": " + inQuotes(firstText));
    }
    // Said when the file grows beyond the bound, not at each read after.
    if (cut && !this->cut) {
        tell("Block list " + file + " is too large: only its first " + std::to_string(read.size()) +
             " entries (up to line " + std::to_string(lineNumber - 1) + ") block calls.");
    }
    this->cut = cut;
    entries = read;
    table.store(build(std::move(read)));
}

void BlockList::setNumberPlan(std::shared_ptr<const NumberPlan> numbers) {
    std::lock_guard hold(fileLock);
    plan.store(std::move(numbers));
    table.store(build(entries));
}

APIRET BlockList::block(std::string_view text, std::string_view note) {
    std::optional<Entry> entry = parse(text);
    if (!entry) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string line = entry->text();
    // A line break would make another line of it; ';' is the note's own.
    if (std::string kept = plainText(trimmed(note)); !kept.empty()) {
        line += ";" + kept;
    }
    std::lock_guard hold(fileLock);
    return rewrite(entry->text(), line);
}

APIRET BlockList::unblock(std::string_view text) {
    std::optional<Entry> entry = parse(text);
    if (!entry) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard hold(fileLock);
    return rewrite(entry->text(), "");
}

APIRET BlockList::rewrite(const std::string& dropped, const std::string& added) {
    const fs::path target = replacedFile(file);
    if (target.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // From here until the new file is in place no other program changes
    // the list, so what it wrote before is in this one's file too.
    OFileLock between;
    if (APIRET rc = between.take(target.native() + LOCK_FILE_SUFFIX, lockWaitMs);
        rc != NO_ERROR) {
        return rc;
    }
    DosRemoveStaleReplacements(target.c_str());
    std::string name(target.native().size() + 32, '\0');
    HFILE out = 0;
    if (APIRET rc =
            DosOpenReplacement(target.c_str(), &out, name.data(), static_cast<ULONG>(name.size()));
        rc != NO_ERROR) {
        return rc;
    }
    const fs::path temporary(name.c_str());
    ReplacementWriter writer(out);
    APIRET rc = NO_ERROR;
    // In a file beyond the bound a new entry at the end would block nothing.
    const bool first = cut && !added.empty();
    if (first) {
        writer.write(added);
        writer.write("\n");
    }
    {
        // Every line but the entry's own stays as it was, be it damaged,
        // a comment or beyond the bound.
        LineReader lines(target.native());
        std::string piece;
        bool ended = false;
        bool continuing = false;
        while (lines.next(piece, ended)) {
            const bool whole = !continuing && piece.size() <= MAX_LINE;
            continuing = !ended;
            if (whole) {
                if (LineEntry line = entryOfLine(piece);
                    line.entry && line.entry->text() == dropped) {
                    continue;
                }
            }
            writer.write(piece);
            if (ended) {
                writer.write("\n");
            }
        }
        if (lines.failed()) {
            rc = ERROR_READ_FAULT;
        }
    }
    if (!added.empty() && !first) {
        if (writer.lastByte() != 0 && writer.lastByte() != '\n') {
            writer.write("\n");
        }
        writer.write(added);
        writer.write("\n");
    }
    if (APIRET written = writer.finish(); rc == NO_ERROR) {
        rc = written;
    }
    if (APIRET closed = DosClose(out); rc == NO_ERROR) {
        rc = closed;
    }
    std::error_code error;
    if (rc == NO_ERROR) {
        // The new file keeps the old one's permissions.
        fs::file_status old = fs::status(target, error);
        if (!error && fs::is_regular_file(old)) {
            fs::permissions(temporary, old.permissions(), error);
        }
        fs::rename(temporary, target, error);
        if (error) {
            rc = error == std::errc::no_space_on_device ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
        }
    }
    if (rc != NO_ERROR) {
        fs::remove(temporary, error);
        return rc;
    }
    loadLocked();
    return NO_ERROR;
}

void BlockList::tell(std::string text) {
    std::lock_guard hold(newsLock);
    pending.push_back(std::move(text));
}

std::vector<std::string> BlockList::news() {
    std::lock_guard hold(newsLock);
    std::vector<std::string> said;
    said.swap(pending);
    return said;
}
