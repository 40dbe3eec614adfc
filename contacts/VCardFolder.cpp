/*
 * Brings the cached cards of a vCard folder up to date by comparing each file's modification time
 * and size with the etag kept for it. sync walks the directory, copies unchanged cards over, has
 * readBounded fetch the others and VCardReader parse them, and swaps the new map in at the end.
 * Both functions build the etag from the same parts in the same order; if the two forms differed,
 * unchanged files would be read again on each scan.
 */
#include "contacts/VCardFolder.h"

#include "phonebook/VCardReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWithNoCase(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Strictly longer than the suffix, so a name that is nothing but the suffix does not count.
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

// The file's text when it is a regular file within the bound; false otherwise.
bool readBounded(int dirFd, const std::string& name, std::string& text, std::string& etag) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor, not the name: the file may have been replaced since sync
    // looked at it.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<unsigned long long>(st.st_size) <= VCardFolder::FILE_LIMIT;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // A file that shrank after fstat gives fewer bytes; the unused zero bytes are cut off.
        text.resize(done);
        // Seconds, nanoseconds and size: 1700000000 s, 5 ns and 320 bytes make "1700000000.5:320".
        etag = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
               std::to_string(st.st_size);
    }
    ::close(fd);
    return ok;
}

} // namespace

namespace VCardFolder {

bool sync(const std::string& folder, SourceCache& cache) {
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) {
        throw DavFailure{DavFailure::UNREACHABLE,
                         std::string("cannot read the folder: ") + std::strerror(errno)};
    }
    // Belongs to the DIR and is closed with it, so it must not be closed separately.
    const int dirFd = ::dirfd(dir.get());
    // Built anew, so a file gone from the folder drops out simply by not being copied.
    std::map<std::string, CachedCard> cards;
    size_t read = 0;
    bool changed = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.front() == '.' ||
            !(endsWithNoCase(name, ".vcf") || endsWithNoCase(name, ".vcard"))) {
            continue;
        }
        struct stat st {};
        // With flags 0 a symbolic link is followed, and its target must be a regular file.
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<unsigned long long>(st.st_size) > FILE_LIMIT) {
            continue;
        }
        const std::string etag = std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec) + ":" +
                                 std::to_string(st.st_size);
        const auto had = cache.cards.find(name);
        if (had != cache.cards.end() && had->second.etag == etag) {
            cards.emplace(name, had->second);
            continue;
        }
        // Tested before reading, on bytes read in this scan only. With 255.5 MiB read, a 1 MiB
        // file waits but a later one of 0.25 MiB still fits; kept cards cost nothing, so later
        // scans can get further.
        if (read + static_cast<size_t>(st.st_size) > SCAN_LIMIT) {
            // Beyond the bound: what was known of it stays, the rest waits.
            if (had != cache.cards.end()) {
                cards.emplace(name, had->second);
            }
            continue;
        }
        std::string text, readEtag;
        if (!readBounded(dirFd, name, text, readEtag)) {
            continue;
        }
        read += text.size();
        // The etag taken with the text, not the one from the listing, so that it names the version
        // parsed here.
        CachedCard card{readEtag, {}};
        ContactFile file = VCardReader::read(text);
        // A file with an error is still stored, without contacts, and is not parsed again until it
        // changes.
        if (file.error.empty()) {
            for (auto& c : file.contacts) {
                if (!c.name.empty() && !c.numbers.empty()) {
                    card.contacts.push_back(std::move(c));
                }
            }
        }
        cards.emplace(name, std::move(card));
        changed = true;
    }
    // If nothing was read, the new map holds only entries of the old one, so a different size
    // means that a card went away.
    changed |= cards.size() != cache.cards.size();
    cache.cards = std::move(cards);
    return changed;
}

} // namespace VCardFolder
