#pragma once
// A CardDAV address book: finding the books of an account, and bringing a
// book's cache up to date with the fewest requests the server allows:
// sync-collection with the last token where the server offers it, else a
// ctag check and a listing of etags; only cards that changed are fetched,
// with addressbook-multiget.

#include "contacts/Contacts.h"
#include "contacts/DavClient.h"
#include "contacts/SourceCache.h"

#include <string>
#include <vector>

namespace CardDavBook {

// Throws DavFailure.
std::vector<Discovered> discover(DavClient& client, const std::string& url);

// Throws DavFailure and leaves `cache` as it was; true when a card changed.
bool sync(DavClient& client, const std::string& collection, SourceCache& cache);

// `href` read against `base` (an absolute URL); empty when it cannot be.
std::string resolve(const std::string& base, const std::string& href);

} // namespace CardDavBook
