/*
 * Stores the last known cards of one address source as a JSON file and reads them back. fileFor
 * derives the file's name from the source, load gives either all the file holds or a cache with
 * only location and user set, and save writes a sibling file, syncs it and renames it over the old
 * one. load tests the version, location and user that save wrote, so a change to the JSON layout
 * has to touch both and raise VERSION.
 */
#include "contacts/SourceCache.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

using nlohmann::json;

namespace {

// FNV-1a: a file name that does not change while the source does not.
std::string hashOf(const std::string& text) {
    // The product wraps as unsigned arithmetic does, so equal text gives equal digits on each run.
    // Changing either constant would rename every cache file and leave the old ones behind unread.
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ULL;
    }
    // Sixteen hex digits, zero-padded, and the terminating null.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", h);
    return out;
}

// load takes a file with another number as an empty cache, so raising this makes each source start
// from nothing.
constexpr int VERSION = 1;

} // namespace

std::size_t SourceCache::contactCount() const {
    std::size_t n = 0;
    for (const auto& [key, card] : cards) {
        n += card.contacts.size();
    }
    return n;
}

std::string SourceCache::fileFor(const std::string& folder, const ContactSource& source) {
    const char* kind = source.kind == ContactSource::CARDDAV ? "carddav" : "folder";
    // The newline keeps the two parts apart: location "ab" with user "c" must not hash like "a"
    // with "bc".
    return folder + "/" + kind + "-" + hashOf(source.location + '\n' + source.user) + ".json";
}

SourceCache SourceCache::load(const std::string& file, const ContactSource& source) {
    SourceCache cache;
    cache.location = source.location;
    cache.user = source.user;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return cache;
    }
    try {
        const json j = json::parse(in);
        if (j.at("version").get<int>() != VERSION || j.at("location") != source.location ||
            j.at("user") != source.user) {
            return cache;
        }
        // Filled in a copy: an exception halfway through the cards returns the untouched empty
        // cache, not a partial one.
        SourceCache read = cache;
        read.syncToken = j.value("syncToken", "");
        read.ctag = j.value("ctag", "");
        const int kind = j.value("kind", 0);
        // A number outside the enum is not cast; the kind then stays NEVER_SYNCED.
        if (kind >= SourceState::NEVER_SYNCED && kind <= SourceState::DAMAGED) {
            read.kind = static_cast<SourceState::Kind>(kind);
        }
        read.since = j.value("since", 0LL);
        read.reason = j.value("reason", "");
        // at() throws when a key is absent, so one malformed card discards the whole file, while
        // value() above gives absent fields a default.
        for (const auto& [key, value] : j.at("cards").items()) {
            CachedCard card;
            card.etag = value.at("etag").get<std::string>();
            for (const auto& c : value.at("contacts")) {
                Contact contact;
                contact.name = c.at("name").get<std::string>();
                contact.numbers = c.at("numbers").get<std::vector<std::string>>();
                card.contacts.push_back(std::move(contact));
            }
            read.cards.emplace(key, std::move(card));
        }
        return read;
    } catch (const std::exception&) {
        return cache;
    }
}

void SourceCache::save(const std::string& file) const {
    json j;
    j["version"] = VERSION;
    j["location"] = location;
    j["user"] = user;
    j["syncToken"] = syncToken;
    j["ctag"] = ctag;
    j["kind"] = static_cast<int>(kind);
    j["since"] = since;
    j["reason"] = reason;
    // Created even when there are no cards, because load requires the key.
    json& out = j["cards"] = json::object();
    for (const auto& [key, card] : cards) {
        json contacts = json::array();
        for (const auto& c : card.contacts) {
            contacts.push_back({{"name", c.name}, {"numbers", c.numbers}});
        }
        out[key] = {{"etag", card.etag}, {"contacts", std::move(contacts)}};
    }
    // A server's bytes need not be UTF-8; they are kept, not refused.
    const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    // In the same folder, so that the rename stays within one file system and replaces the file in
    // one step.
    const std::string aside = file + ".new";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + aside + ": " + std::strerror(errno));
    }
    size_t done = 0;
    // write may take fewer bytes than offered; the loop goes on from where it stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Kept now, since close and unlink may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            ::unlink(aside.c_str());
            throw std::runtime_error("cannot write " + aside + ": " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(aside.c_str());
        throw std::runtime_error("cannot write " + aside + ": " + std::strerror(errno));
    }
    // Comes after the sync: renamed earlier, the name could point at data that a crash had not let
    // reach the disk.
    if (::rename(aside.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(aside.c_str());
        throw std::runtime_error("cannot replace " + file + ": " + std::strerror(err));
    }
}
