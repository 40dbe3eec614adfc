#pragma once
// What a source last held: its cards by href (CardDAV) or file name (folder)
// with the etag that names their version, the sync token or ctag, and the
// source's state; one file per source in the cache folder, replaced whole
// (written aside, then renamed) so a crash leaves the old one or the new one.

#include "contacts/Contacts.h"
#include "phonebook/ContactFile.h"

#include <map>
#include <string>
#include <vector>

struct CachedCard {
    // The server's etag, or a folder file's modification time and size.
    std::string etag;
    // A file may hold several contacts; a card without one keeps its etag
    // so it is not fetched again.
    std::vector<Contact> contacts;
};

struct SourceCache {
    // What the cache belongs to: a source whose location or user changed
    // starts empty.
    std::string location, user;
    std::string syncToken, ctag;
    std::map<std::string, CachedCard> cards;
    SourceState::Kind kind = SourceState::NEVER_SYNCED;
    long long since = 0;
    std::string reason;

    std::size_t contactCount() const;

    // The cache file of a source in `folder`.
    static std::string fileFor(const std::string& folder, const ContactSource& source);
    // An empty cache when the file is missing, unreadable, damaged or of
    // another location or user.
    static SourceCache load(const std::string& file, const ContactSource& source);
    // Throws std::runtime_error when the file cannot be written; the old one
    // then stays.
    void save(const std::string& file) const;
};
