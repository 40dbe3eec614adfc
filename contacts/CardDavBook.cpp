/*
 * Finds the address books behind a URL and brings a cached book up to date, with PROPFIND and
 * REPORT requests whose 207 answers are parsed into responses. A sync first tries sync-collection
 * and falls back to comparing ctag and etags; both routes collect the hrefs whose cards are new or
 * changed and pass them to the same multiget helper. Cards are keyed by their decoded URL path in
 * both, so an entry stored by one route is found again by the other. Trouble is thrown as
 * DavFailure, and the caller's cache is replaced at the very end of a successful sync.
 */
#include "contacts/CardDavBook.h"

#include "contacts/Multistatus.h"
#include "phonebook/VCardReader.h"

#include "contacts/Curl.h"

#include <set>

namespace {

// Cards asked for in one addressbook-multiget: keeps each answer far below
// the client's limit even for large cards.
constexpr size_t MULTIGET_BATCH = 200;

const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Works byte by byte; multi-byte UTF-8 passes unchanged, because none of its bytes equals one of
// the four characters. Hrefs and sync tokens are the server's own text, so they go through here
// before they enter a request body.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Accepts 207 alone: even a plain 200 is thrown as a failure, since its body would not be a list
// of responses. A parse error is turned into DAMAGED, which leaves callers one exception type to
// handle.
Multistatus multistatusOf(const HttpAnswer& answer) {
    if (answer.status != 207) {
        throw DavClient::failureOf(answer);
    }
    try {
        return parseMultistatus(answer.body);
    } catch (const MultistatusError& e) {
        throw DavFailure{DavFailure::DAMAGED, e.what()};
    }
}

// `props` goes into the body as raw XML, so it must be well-formed elements using the prefixes d,
// card or cs declared here.
Multistatus propfind(DavClient& client, const std::string& url, const char* depth,
                     const std::string& props) {
    const std::string body =
        std::string(XML_HEAD) +
        "<d:propfind xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\" "
        "xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>" +
        props + "</d:prop></d:propfind>";
    return multistatusOf(client.request("PROPFIND", url, depth, body));
}

// The path of a URL, percent escapes decoded: servers write the same href
// escaped in one answer and not in the next.
std::string pathOf(const std::string& url) {
    // A URL that does not parse leaves the path empty; the handle is released on either way out.
    CURLU* u = Curl::get().url();
    std::string path;
    if (Curl::get().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (Curl::get().url_get(u, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK) {
            path = part;
            Curl::get().free(part);
        }
    }
    Curl::get().url_cleanup(u);
    // A book written with and without its final slash must compare equal: "/books/me/" becomes
    // "/books/me". The size check keeps a lone "/" as it is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Stands in for a missing display name: ".../books/me/" gives "me", and a bare root gives an empty
// string.
std::string lastSegment(const std::string& url) {
    std::string path = pathOf(url);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A card that cannot be read yields no contacts instead of a failure, so one bad card does not
// stop the sync. It is still cached with its etag, and so is not fetched again until that etag
// changes. Contacts without a name or without numbers are left out.
std::vector<Contact> contactsOf(const std::string& vcard) {
    ContactFile file = VCardReader::read(vcard);
    if (!file.error.empty()) {
        return {};
    }
    std::vector<Contact> out;
    for (auto& c : file.contacts) {
        if (!c.name.empty() && !c.numbers.empty()) {
            out.push_back(std::move(c));
        }
    }
    return out;
}

// What a card is known by in the cache: its path.
std::string keyOf(const std::string& collection, const std::string& href) {
    return pathOf(CardDavBook::resolve(collection, href));
}

// Fetches `hrefs` into `cards`, each with the etag the server sends with it.
void fetch(DavClient& client, const std::string& collection, const std::vector<std::string>& hrefs,
           std::map<std::string, CachedCard>& cards) {
    // 450 hrefs make three requests, of 200, 200 and 50 cards; an empty list makes none.
    for (size_t first = 0; first < hrefs.size(); first += MULTIGET_BATCH) {
        std::string body = std::string(XML_HEAD) +
                           "<card:addressbook-multiget xmlns:d=\"DAV:\" "
                           "xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
                           "<d:prop><d:getetag/><card:address-data/></d:prop>";
        const size_t end = std::min(hrefs.size(), first + MULTIGET_BATCH);
        for (size_t i = first; i < end; ++i) {
            body += "<d:href>" + xmlEscaped(hrefs[i]) + "</d:href>";
        }
        body += "</card:addressbook-multiget>";
        const Multistatus got = multistatusOf(client.request("REPORT", collection, "1", body));
        for (const auto& r : got.responses) {
            if (r.status != 0 && r.status != 200) {
                // Gone between the listing and the fetch.
                cards.erase(keyOf(collection, r.href));
                continue;
            }
            // The etag comes from this answer, not from the earlier listing: if the card changed
            // in between, the stored etag still belongs to the stored contacts.
            cards[keyOf(collection, r.href)] = CachedCard{r.etag, contactsOf(r.addressData)};
        }
    }
}

// A listing names the collection itself along with its cards. It is recognised by path, so a
// differently escaped or slashed href for it is still left out.
bool isMember(const DavResponse& r, const std::string& collection,
              const std::string& collectionPath) {
    return !r.isCollection && pathOf(CardDavBook::resolve(collection, r.href)) != collectionPath;
}

// sync-collection from the cache's token (none: everything). False when the
// server does not offer it or no longer takes the token. `more`: the server
// cut its answer short (507 on the book itself) and has more past the new token.
bool syncByToken(DavClient& client, const std::string& collection, SourceCache& cache,
                 bool& changed, bool& more) {
    // Reset on each call, so the loop in sync ends after the first answer that was not cut short.
    more = false;
    const std::string body =
        std::string(XML_HEAD) + "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
        xmlEscaped(cache.syncToken) +
        "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
        "</d:sync-collection>";
    const HttpAnswer answer = client.request("REPORT", collection, "", body);
    if (answer.status != 207) {
        // A server error is thrown and leaves the cache for a later try. 501 and the remaining
        // statuses mean that this request or token is not accepted, and the caller goes on to
        // another way.
        if (answer.status >= 500 && answer.status != 501) {
            throw DavClient::failureOf(answer);
        }
        return false;
    }
    const Multistatus got = multistatusOf(answer);
    // Without a new token there is nothing to continue from next time, so this counts as not
    // offered.
    if (got.syncToken.empty()) {
        return false;
    }
    // Without a token the answer lists the whole book, so the new map starts empty and cards not
    // named drop out. With one it lists changes alone, on top of what is held: from A and B, an
    // answer with B as 404 and a new C keeps A, erases B and fetches C.
    const bool full = cache.syncToken.empty();
    const std::string collectionPath = pathOf(collection);
    std::map<std::string, CachedCard> cards =
        full ? std::map<std::string, CachedCard>{} : cache.cards;
    std::vector<std::string> wanted;
    for (const auto& r : got.responses) {
        if (!isMember(r, collection, collectionPath)) {
            more |= r.status == 507;
            continue;
        }
        if (r.status == 404 || r.status == 410) {
            // A deletion of a card that was not held is no change.
            changed |= cards.erase(keyOf(collection, r.href)) != 0;
            continue;
        }
        const std::string key = keyOf(collection, r.href);
        const auto had = cache.cards.find(key);
        // An empty etag proves nothing, so such a card is fetched again.
        if (had != cache.cards.end() && !r.etag.empty() && had->second.etag == r.etag) {
            cards[key] = had->second;
        } else {
            wanted.push_back(r.href);
        }
    }
    fetch(client, collection, wanted, cards);
    // With nothing wanted, a full listing gives a subset of the cached cards, so comparing sizes
    // is enough to notice deletions: 5 cached and 4 listed means one is gone.
    changed |= !wanted.empty() || (full && cards.size() != cache.cards.size());
    cache.cards = std::move(cards);
    // Stored after the fetch has succeeded. If it moved earlier, a failed fetch could leave a
    // token that already counts the unfetched cards as delivered.
    cache.syncToken = got.syncToken;
    return true;
}

// The ctag, then every member's etag.
void syncByEtags(DavClient& client, const std::string& collection, SourceCache& cache,
                 bool& changed) {
    const Multistatus self = propfind(client, collection, "0", "<cs:getctag/>");
    std::string ctag;
    for (const auto& r : self.responses) {
        if (!r.ctag.empty()) {
            ctag = r.ctag;
        }
    }
    // An equal ctag saves the whole listing. A server that sends none has an empty one here and is
    // listed on each sync, as is a book that was never synced.
    if (!ctag.empty() && ctag == cache.ctag && cache.kind != SourceState::NEVER_SYNCED) {
        return;
    }
    const Multistatus list = propfind(client, collection, "1", "<d:resourcetype/><d:getetag/>");
    const std::string collectionPath = pathOf(collection);
    std::map<std::string, CachedCard> cards;
    std::vector<std::string> wanted;
    for (const auto& r : list.responses) {
        if (!isMember(r, collection, collectionPath) || (r.status != 0 && r.status != 200)) {
            continue;
        }
        const std::string key = keyOf(collection, r.href);
        const auto had = cache.cards.find(key);
        if (had != cache.cards.end() && !r.etag.empty() && had->second.etag == r.etag) {
            cards[key] = had->second;
        } else {
            wanted.push_back(r.href);
        }
    }
    fetch(client, collection, wanted, cards);
    changed |= !wanted.empty() || cards.size() != cache.cards.size();
    cache.cards = std::move(cards);
    // This ctag was read before the listing. A change made between the two leaves it behind the
    // server's, so the next sync lists again instead of missing the change.
    cache.ctag = ctag;
    cache.syncToken.clear();
}

} // namespace

namespace CardDavBook {

std::string resolve(const std::string& base, const std::string& href) {
    CURLU* u = Curl::get().url();
    std::string out;
    char* full = nullptr;
    if (Curl::get().url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        Curl::get().url_set(u, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK &&
        Curl::get().url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
        out = full;
        Curl::get().free(full);
    }
    Curl::get().url_cleanup(u);
    return out;
}

// Follows the chain from the start URL to the principal, from there to the home set, and lists
// what lies in it. Steps are skipped when an earlier answer already names the home set or is
// itself an address book.
std::vector<Discovered> discover(DavClient& client, const std::string& url) {
    if (resolve(url, url).empty()) {
        throw DavFailure{DavFailure::DAMAGED, "not a URL: " + url};
    }
    const char* props = "<d:current-user-principal/><card:addressbook-home-set/>"
                        "<d:resourcetype/><d:displayname/>";
    // A server's root, or the well-known place that leads to its principal.
    Multistatus start;
    std::string at = url;
    bool found = false;
    if (pathOf(url).empty() || pathOf(url) == "/") {
        const std::string wellKnown = resolve(url, "/.well-known/carddav");
        const HttpAnswer answer =
            client.request("PROPFIND", wellKnown, "0",
                           std::string(XML_HEAD) +
                               "<d:propfind xmlns:d=\"DAV:\" "
                               "xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:prop>" +
                               props + "</d:prop></d:propfind>");
        if (answer.status == 207) {
            start = multistatusOf(answer);
            // Hrefs are relative to the URL that answered, which may differ from the one asked.
            at = answer.url;
            found = true;
        }
    }
    if (!found) {
        start = propfind(client, url, "0", props);
    }
    std::string principal, homeSet;
    for (const auto& r : start.responses) {
        // The user gave the URL of a book: it is returned alone, without looking for its siblings.
        if (r.isAddressBook) {
            return {{resolve(at, r.href),
                     r.displayName.empty() ? lastSegment(resolve(at, r.href)) : r.displayName}};
        }
        if (!r.homeSet.empty()) {
            homeSet = resolve(at, r.homeSet);
        }
        if (!r.principal.empty()) {
            principal = resolve(at, r.principal);
        }
    }
    // The principal is asked just when the start did not name the home set itself.
    if (homeSet.empty() && !principal.empty()) {
        for (const auto& r : propfind(client, principal, "0", props).responses) {
            if (!r.homeSet.empty()) {
                homeSet = resolve(principal, r.homeSet);
            }
        }
    }
    if (homeSet.empty()) {
        throw DavFailure{DavFailure::DAMAGED, "no address books found at " + url};
    }
    std::vector<Discovered> books;
    std::set<std::string> seen;
    for (const auto& r : propfind(client, homeSet, "1", props).responses) {
        const std::string where = resolve(homeSet, r.href);
        // The set drops a book that the server lists twice under the same URL.
        if (r.isAddressBook && !where.empty() && seen.insert(where).second) {
            books.push_back({where, r.displayName.empty() ? lastSegment(where) : r.displayName});
        }
    }
    if (books.empty()) {
        throw DavFailure{DavFailure::DAMAGED, "no address books found at " + url};
    }
    return books;
}

bool sync(DavClient& client, const std::string& collection, SourceCache& cache) {
    // The work is done on a copy, so a throw at any step leaves the caller's cards, token and ctag
    // matching one another.
    SourceCache next = cache;
    bool changed = false;
    bool more = false;
    bool byToken = syncByToken(client, collection, next, changed, more);
    if (!byToken && !next.syncToken.empty()) {
        // The token is no longer taken: start over from none.
        next.syncToken.clear();
        byToken = syncByToken(client, collection, next, changed, more);
    }
    if (!byToken) {
        syncByEtags(client, collection, next, changed);
    }
    // A server that pages its changes: bounded, so one that always says
    // there is more cannot keep the sync going.
    for (int round = 0; byToken && more; ++round) {
        // Counts the rounds after the first answer: 1000 more are allowed, then the sync fails and
        // the copy is dropped.
        if (round == 1000) {
            throw DavFailure{DavFailure::DAMAGED, "the server's changes never end"};
        }
        byToken = syncByToken(client, collection, next, changed, more);
    }
    cache = std::move(next);
    return changed;
}

} // namespace CardDavBook
