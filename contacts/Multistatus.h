#pragma once
// A WebDAV multistatus answer (PROPFIND, sync-collection, addressbook-multiget)
// read into what the address books need of it. Properties count only from a
// propstat whose status is 2xx; a response without propstat keeps its own
// status (a sync-collection's 404 for a card deleted since the token).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct DavResponse {
    // As the server wrote it, percent escapes and all.
    std::string href;
    // The response's own status code, 0 when it has none.
    int status = 0;
    std::string etag;
    std::string ctag;
    std::string displayName;
    // The vCard of an addressbook-multiget.
    std::string addressData;
    // Hrefs of current-user-principal and addressbook-home-set.
    std::string principal;
    std::string homeSet;
    bool isCollection = false;
    bool isAddressBook = false;
};

struct Multistatus {
    std::vector<DavResponse> responses;
    // sync-collection's new token; empty for other answers.
    std::string syncToken;
};

struct MultistatusError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws MultistatusError for text that is not XML, a root that is not
// DAV:multistatus, or a document type declaration (no entity is ever expanded),
// and when the XML library cannot be loaded.
Multistatus parseMultistatus(std::string_view body);
