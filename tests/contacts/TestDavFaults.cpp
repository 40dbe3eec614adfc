// What a CardDAV server can do wrong, from a server of the tests' own: the
// source's state says it, the cache stays, nothing hangs.

#include "contacts/Contacts.h"
#include "contacts/Multistatus.h"
#include "tests/contacts/ContactsWait.h"
#include "tests/contacts/FakeDavServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

// Holds the cache of one test or one case. It is declared before the Contacts that writes to it,
// so it is removed after that one has ended.
struct CacheFolder {
    std::string path;
    CacheFolder() {
        char pattern[] = "/tmp/ringtrak-contacts-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~CacheFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Opens the fake servers' good answers; whoever uses it has to add the closing multistatus tag.
// DAV: is the default namespace, so DAV elements are written without a prefix, and the CardDAV
// ones take C.
const char* MULTISTATUS_HEAD = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:carddav\">";

// A book of one card that answers sync-collection and multiget, until the
// test says what to answer instead.
struct OneCardBook {
    // Guards fault, which the test replaces while the server may be answering.
    std::mutex lock;
    // While empty, the book answers normally. Once set, it answers every request, whatever its
    // kind.
    std::function<FakeAnswer(const FakeRequest&)> fault;

    FakeAnswer operator()(const FakeRequest& request) {
        {
            std::lock_guard hold(lock);
            if (fault) {
                // Called with the lock held, so a fault must not take the lock itself.
                return fault(request);
            }
        }
        // The listing names the card and its etag only. The card's text comes with the second
        // answer below, which serves any other request. Both give the same href and etag, so they
        // belong together.
        if (request.body.find("sync-collection") != std::string::npos) {
            return {207, std::string(MULTISTATUS_HEAD) +
                             "<response><href>/book/a.vcf</href><propstat><prop><getetag>\"1\""
                             "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>"
                             "</response><sync-token>t1</sync-token></multistatus>"};
        }
        return {207, std::string(MULTISTATUS_HEAD) +
                         "<response><href>/book/a.vcf</href><propstat><prop><getetag>\"1\""
                         "</getetag><C:address-data>BEGIN:VCARD\nVERSION:3.0\nFN:Alice Ahrens\n"
                         "TEL:030 1111111\nEND:VCARD\n</C:address-data></prop>"
                         "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>"};
    }
};

// The id is the same in every call, so a second Contacts on the same cache folder finds what the
// first one stored.
ContactSource sourceAt(const std::string& url) {
    ContactSource s;
    s.id = 1;
    s.kind = ContactSource::CARDDAV;
    s.label = "Fake";
    s.location = url;
    s.user = "anna";
    s.password = "secret";
    return s;
}

} // namespace

// Each case starts with a good sync, so that there is a cache to keep, then brings in the fault
// and syncs again. A fresh server, book and cache folder keep the cases apart.
TEST(DavFaults, EveryFaultGivesAStateAndKeepsTheCache) {
    struct Case {
        const char* what;
        std::function<FakeAnswer(const FakeRequest&)> fault;
        SourceState::Kind kind;
        std::string reason;
    } cases[] = {
        {"garbage",
         [](const FakeRequest&) {
             return FakeAnswer{207, "<<<\x01 not xml"};
         },
         SourceState::DAMAGED, "the server's answer is not XML"},
        {"another root",
         [](const FakeRequest&) {
             return FakeAnswer{207, "<?xml version=\"1.0\"?><html/>"};
         },
         SourceState::DAMAGED, "the server's answer is no WebDAV multistatus"},
        {"entities",
         [](const FakeRequest&) {
             // The entities are small, 6 times 10 letters, so expanding them would do no harm
             // here. The answer is turned down because it declares a document type at all.
             return FakeAnswer{207, "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a "
                                    "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                    "<multistatus xmlns=\"DAV:\">&b;</multistatus>"};
         },
         SourceState::DAMAGED, "the server's answer declares a document type"},
        {"500",
         [](const FakeRequest&) {
             return FakeAnswer{500, "oops"};
         },
         SourceState::UNREACHABLE, "HTTP 500"},
        {"redirect loop",
         [](const FakeRequest& r) {
             // The path grows with every hop, from /book/ to /book/x to /book/xx. No address comes
             // twice, so looking for a repeated one would not end this; a limit on the number of
             // hops does.
             return FakeAnswer{301, "", "Location: " + r.path + "x\r\n"};
         },
         SourceState::DAMAGED, "too many redirects"},
        {"1 GB answer",
         [](const FakeRequest&) {
             // 1ULL << 30 is 1 GB, 16 times the 64 MB named in the reason.
             return FakeAnswer{207, "", "", 1ULL << 30};
         },
         SourceState::DAMAGED, "answer larger than 64 MB, cut off"},
        {"refused",
         [](const FakeRequest&) {
             return FakeAnswer{401, ""};
         },
         SourceState::REFUSED, "wrong password"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneCardBook book;
        // The book is wrapped in a lambda by reference: its mutex makes it impossible to copy, and
        // the test has to reach the same book to set the fault. The server is declared after the
        // book and so ends before it.
        FakeDavServer server([&](const FakeRequest& r) { return book(r); });
        CacheFolder cache;
        // The empty provider means no number plan. Lookups here match the digits as written, "030
        // 1111111" against 0301111111.
        Contacts contacts(cache.path, {});
        contacts.setSources({sourceAt(server.url("/book/"))});
        auto states = syncAndWait(contacts);
        // An assertion that stops the test: without a good first sync the checks below would say
        // nothing about keeping the cache.
        ASSERT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
        ASSERT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Fake");
        {
            std::lock_guard hold(book.lock);
            book.fault = c.fault;
        }
        states = syncAndWait(contacts);
        EXPECT_EQ(states[0].kind, c.kind);
        EXPECT_EQ(states[0].reason, c.reason);
        // The count still comes from the last good sync, although the state now tells of the
        // fault.
        EXPECT_EQ(states[0].contacts, 1u);
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Fake");
        // And on the next start, from the cache alone.
        Contacts again(cache.path, {});
        again.setSources({sourceAt(server.url("/book/"))});
        EXPECT_EQ(nameOf(again, "0301111111"), "Alice Ahrens @Fake");
        // The state is kept in the cache along with the contacts. Should the new object already
        // have synced by now, the fault still holds and gives the same kind.
        EXPECT_EQ(again.states()[0].kind, c.kind);
    }
}

TEST(DavFaults, ARefusedBookIsAskedOnceAndAgainOnlyOnSyncNowOrNewSettings) {
    FakeDavServer server([](const FakeRequest&) { return FakeAnswer{401, ""}; });
    CacheFolder cache;
    Contacts contacts(cache.path, {});
    contacts.setSources({sourceAt(server.url("/book/"))});
    ASSERT_TRUE(waitUntil([&] { return contacts.states()[0].kind == SourceState::REFUSED; }));
    const size_t first = server.requests().size();
    // A single request: the address book is asked directly, and a 401 brings no second try of its
    // own.
    EXPECT_EQ(first, 1u);
    // Neither new settings that change nothing of the account nor a new
    // label try again.
    auto same = sourceAt(server.url("/book/"));
    same.label = "Renamed";
    contacts.setSources({same});
    syncAndWait(contacts);
    // Exactly one more. Had the new label caused a try as well, there would be two.
    EXPECT_EQ(server.requests().size(), first + 1) << "Sync now tries once";
    auto other = same;
    // A new password changes the account, so setSources alone has to bring the third request;
    // nobody calls for a sync here.
    other.password = "better";
    contacts.setSources({other});
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == first + 2; }));
    // The label was taken over even though it caused no request.
    EXPECT_EQ(contacts.states()[0].label, "Renamed");
}

TEST(DavFaults, DiscoveryFailuresSayWhatToDo) {
    // Each error is compared by its beginning only, because the full text may go on with details
    // such as the server's address in the last case.
    struct Case {
        std::function<FakeAnswer(const FakeRequest&)> answer;
        std::string url;
        std::string error;
    } cases[] = {
        {[](const FakeRequest&) {
             return FakeAnswer{401, ""};
         },
         "/", "wrong user name or password"},
        {[](const FakeRequest&) {
             return FakeAnswer{404, ""};
         },
         "/dav/", "HTTP 404: address book not found"},
        {[](const FakeRequest&) {
             // A valid answer for a collection whose resourcetype is empty: the server works and
             // the login is accepted, but there is no address book in it.
             return FakeAnswer{207, std::string(MULTISTATUS_HEAD) +
                                        "<response><href>/</href><propstat><prop><resourcetype/>"
                                        "</prop><status>HTTP/1.1 200 OK</status></propstat>"
                                        "</response></multistatus>"};
         },
         "/", "no address books found at "},
    };
    for (auto& c : cases) {
        FakeDavServer server(c.answer);
        try {
            Contacts::discover(server.url(c.url), "anna", "secret", "");
            // Reached only if discover returns. Without it a call that throws nothing would pass
            // unnoticed.
            ADD_FAILURE() << c.error;
        } catch (const ContactsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
    // Neither a scheme other than HTTP nor text that is no URL gets as far as a server; both come
    // back as the same exception type as a server's failure.
    EXPECT_THROW(Contacts::discover("ftp://127.0.0.1/", "", "", ""), ContactsError);
    EXPECT_THROW(Contacts::discover("no url at all", "", "", ""), ContactsError);
}

TEST(Multistatus, TakesPropertiesOnlyFromASuccessfulPropstatInAnyPrefix) {
    // Uses prefixes unlike those of the other tests, so only the namespaces can tell the elements
    // apart. The first response mixes a successful propstat with a 404 one, the second has a
    // status of its own, and the third has no href.
    const Multistatus m = parseMultistatus(
        "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\" "
        "xmlns:card=\"urn:ietf:params:xml:ns:carddav\" xmlns:cs=\"http://calendarserver.org/ns/\">"
        "<x:response><x:href> /b/ </x:href>"
        "<x:propstat><x:prop><x:resourcetype><x:collection/><card:addressbook/></x:resourcetype>"
        "<x:displayname>Work &amp; play</x:displayname><cs:getctag>c7</cs:getctag></x:prop>"
        "<x:status>HTTP/1.1 200 OK</x:status></x:propstat>"
        "<x:propstat><x:prop><x:getetag>bad</x:getetag></x:prop>"
        "<x:status>HTTP/1.1 404 Not Found</x:status></x:propstat></x:response>"
        "<x:response><x:href>/b/gone.vcf</x:href><x:status>HTTP/1.1 404 Not Found</x:status>"
        "</x:response><x:response><x:status>HTTP/1.1 200 OK</x:status></x:response>"
        "<x:sync-token>s9</x:sync-token></x:multistatus>");
    // Two of the three responses: the one without an href is left out, since nothing says what it
    // is about.
    ASSERT_EQ(m.responses.size(), 2u);
    // The blanks around the href in the XML are gone.
    EXPECT_EQ(m.responses[0].href, "/b/");
    EXPECT_TRUE(m.responses[0].isAddressBook);
    EXPECT_TRUE(m.responses[0].isCollection);
    EXPECT_EQ(m.responses[0].displayName, "Work & play");
    EXPECT_EQ(m.responses[0].ctag, "c7");
    // The etag "bad" stood in the propstat with status 404, so it must not be taken over.
    EXPECT_EQ(m.responses[0].etag, "");
    EXPECT_EQ(m.responses[1].status, 404);
    EXPECT_EQ(m.syncToken, "s9");
    // Elements of another namespace are not DAV's.
    EXPECT_THROW(parseMultistatus("<multistatus xmlns=\"urn:other\"/>"), MultistatusError);
    // Empty input is an error too, and not a multistatus without responses.
    EXPECT_THROW(parseMultistatus(""), MultistatusError);
}

namespace {

// A book whose server offers no sync-collection (ctag and etags only), or
// one that hands out its first listing two cards at a time.
struct ListedBook {
    // ETAGS_ONLY refuses sync-collection with 403 and leaves the ctag and the listing. PAGED
    // answers it in pages of two.
    enum Mode { ETAGS_ONLY, PAGED } mode;
    explicit ListedBook(Mode mode) : mode(mode) {}
    // Guards the cards, the ctag and the list of fetched hrefs, which the test changes and reads
    // while the server answers.
    std::mutex lock;
    // The version serves as the card's etag. The map's order by href is fixed, which the paging
    // relies on: a page token is a position in it.
    std::map<std::string, std::pair<int, std::string>> cards; // href -> version, name
    // Rises with every set and drop, so an equal ctag means an unchanged book.
    int ctag = 1;
    // The hrefs asked for by multiget, in order, so a test can tell what was really fetched. Tests
    // clear it between syncs.
    std::vector<std::string> fetched;

    // n has to be a single digit to give a number of the usual length: 2 gives 030 1000002, looked
    // up as 0301000002.
    static std::string vcard(const std::string& name, int n) {
        return "BEGIN:VCARD\nVERSION:3.0\nFN:" + name + "\nTEL:030 100000" + std::to_string(n) +
               "\nEND:VCARD\n";
    }
    void set(int n, const std::string& name) {
        std::lock_guard hold(lock);
        auto& card = cards["/book/" + std::to_string(n) + ".vcf"];
        // A new entry starts at version 0, so the first set makes it 1 and the next 2. A changed
        // name thus always comes with a changed etag.
        card = {card.first + 1, name};
        ++ctag;
    }
    void drop(int n) {
        std::lock_guard hold(lock);
        cards.erase("/book/" + std::to_string(n) + ".vcf");
        ++ctag;
    }
    static std::string ok(const std::string& props) {
        return "<propstat><prop>" + props + "</prop><status>HTTP/1.1 200 OK</status></propstat>";
    }
    std::string member(const std::string& href, int version) {
        return "<response><href>" + href + "</href>" +
               ok("<getetag>\"" + std::to_string(version) + "\"</getetag>") + "</response>";
    }

    // Holds the lock for the whole answer, so a listing shows one state of the book. The helpers
    // called from here must not lock again, as the mutex is not recursive.
    FakeAnswer operator()(const FakeRequest& r) {
        std::lock_guard hold(lock);
        std::string out = MULTISTATUS_HEAD;
        if (r.body.find("sync-collection") != std::string::npos) {
            if (mode == ETAGS_ONLY) {
                // Says that this report is not offered, which sends the client to the ctag and
                // etags instead of ending the sync.
                return {403, "<error xmlns=\"DAV:\"><supported-report/></error>"};
            }
            // Pages: "" -> first two and "p2", "p2" -> the next two, ...
            const bool first = r.body.find("<d:sync-token></d:sync-token>") != std::string::npos;
            const auto at = r.body.find("<d:sync-token>p");
            // The searched text is 15 characters long, the p included, so the number after it is
            // the position to go on from: "p2" gives 2. An empty token starts at 0. Any other
            // token, here "end", starts behind the last card and lists nothing.
            size_t from = first                     ? 0
                          : at == std::string::npos ? cards.size()
                                                    : std::stoul(r.body.substr(at + 15));
            size_t i = 0;
            for (const auto& [href, card] : cards) {
                if (i >= from && i < from + 2) {
                    out += member(href, card.first);
                }
                ++i;
            }
            // With five cards the pages start at 0, 2 and 4. After the first two there is more,
            // with tokens "p2" and "p4"; at 4, 6 < 5 is false and the token is "end".
            const bool more = from + 2 < cards.size();
            if (more) {
                // A 507 for the collection itself, within a successful 207, is how WebDAV sync
                // marks a listing cut short. The client has to ask again with the new token and
                // not take this for a failure.
                out += "<response><href>/book/</href><status>HTTP/1.1 507 Insufficient Storage"
                       "</status></response>";
            }
            out += "<sync-token>" + (more ? "p" + std::to_string(from + 2) : "end") +
                   "</sync-token></multistatus>";
            return {207, out};
        }
        if (r.method == "PROPFIND") {
            // The ctag is asked for alone, before any listing, so an unchanged book costs no more
            // than this.
            if (r.body.find("getctag") != std::string::npos) {
                out += "<response><href>/book/</href>" +
                       ok("<C2:getctag xmlns:C2=\"http://calendarserver.org/ns/\">" +
                          std::to_string(ctag) + "</C2:getctag>") +
                       "</response>";
            } else {
                // The listing also names the book itself, which the client must not count or fetch
                // as a card.
                out += "<response><href>/book/</href>" +
                       ok("<resourcetype><collection/><C:addressbook/></resourcetype>") +
                       "</response>";
                for (const auto& [href, card] : cards) {
                    out += member(href, card.first);
                }
            }
            return {207, out + "</multistatus>"};
        }
        // addressbook-multiget.
        for (size_t at = r.body.find("<d:href>"); at != std::string::npos;
             at = r.body.find("<d:href>", at + 1)) {
            // The opening tag has 8 characters, so the href starts at + 8 and runs up to the
            // closing tag.
            const std::string href = r.body.substr(at + 8, r.body.find("</d:href>", at) - at - 8);
            // Recorded before the card is looked up, so a request for a dropped card would show as
            // well.
            fetched.push_back(href);
            const auto card = cards.find(href);
            if (card == cards.end()) {
                // A missing card gets its own 404 within the answer; the others are still
                // delivered.
                out += "<response><href>" + href +
                       "</href><status>HTTP/1.1 404 Not Found</status></response>";
                continue;
            }
            // "/book/" has 6 characters and stoi stops at the dot, so "/book/2.vcf" gives 2.
            const int n = std::stoi(href.substr(6));
            // The same href, escaped where the listing did not escape it.
            char escaped[8];
            // Writes the digit as its hex code: '2' becomes "%32" and the href "/book/%32.vcf".
            // The client has to see that this is the "/book/2.vcf" it asked for, or the card would
            // be lost.
            std::snprintf(escaped, sizeof escaped, "%%%02X", href[6]);
            out += "<response><href>/book/" + std::string(escaped) + href.substr(7) + "</href>" +
                   ok("<getetag>\"" + std::to_string(card->second.first) +
                      "\"</getetag><C:address-data>" + vcard(card->second.second, n) +
                      "</C:address-data>") +
                   "</response>";
        }
        return {207, out + "</multistatus>"};
    }
};

} // namespace

TEST(DavSync, WithoutSyncTokensTheEtagsSayWhatToFetch) {
    ListedBook book{ListedBook::ETAGS_ONLY};
    for (int n = 1; n <= 3; ++n) {
        book.set(n, "Caller " + std::to_string(n));
    }
    FakeDavServer server([&](const FakeRequest& r) { return book(r); });
    CacheFolder cache;
    Contacts contacts(cache.path, {});
    contacts.setSources({sourceAt(server.url("/book/"))});
    auto states = syncAndWait(contacts);
    ASSERT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
    EXPECT_EQ(states[0].contacts, 3u);
    EXPECT_EQ(nameOf(contacts, "0301000002"), "Caller 2 @Fake");

    // One card gets a new etag, one vanishes from the listing, and card 1 stays as it was. The
    // second sync has to treat the three differently.
    book.set(2, "Changed 2");
    book.drop(3);
    {
        std::lock_guard hold(book.lock);
        book.fetched.clear();
    }
    states = syncAndWait(contacts);
    EXPECT_EQ(states[0].contacts, 2u);
    EXPECT_EQ(nameOf(contacts, "0301000002"), "Changed 2 @Fake");
    EXPECT_EQ(nameOf(contacts, "0301000003"), "");
    {
        std::lock_guard hold(book.lock);
        // Card 1 still has its old etag and card 3 is gone from the listing, so neither is asked
        // for.
        EXPECT_EQ(book.fetched, std::vector<std::string>{"/book/2.vcf"});
        book.fetched.clear();
    }
    // An unchanged ctag: no listing, no fetch.
    const size_t before = server.requests().size();
    syncAndWait(contacts);
    EXPECT_EQ(server.requests().size(), before + 2) << "sync-collection, then the ctag";
}

TEST(DavSync, AServerThatPagesItsFirstListingIsFollowedToTheEnd) {
    ListedBook book{ListedBook::PAGED};
    // Five cards make three pages, the last one half full.
    for (int n = 1; n <= 5; ++n) {
        book.set(n, "Caller " + std::to_string(n));
    }
    FakeDavServer server([&](const FakeRequest& r) { return book(r); });
    CacheFolder cache;
    Contacts contacts(cache.path, {});
    contacts.setSources({sourceAt(server.url("/book/"))});
    const auto states = syncAndWait(contacts);
    // The 507 entries on the first two pages must not show up in the state.
    ASSERT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
    EXPECT_EQ(states[0].contacts, 5u);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(nameOf(contacts, "030100000" + std::to_string(n)),
                  "Caller " + std::to_string(n) + " @Fake");
    }
}

TEST(DavFaults, ASilentServerHoldsNeitherLookupsNorTheEnd) {
    // Set on the server's side and read by the test, hence atomic. It is declared before the
    // server, whose handler refers to it.
    std::atomic<bool> asked{false};
    FakeDavServer server([&](const FakeRequest&) {
        asked = true;
        FakeAnswer silence;
        silence.silent = true;
        return silence;
    });
    CacheFolder cache;
    std::atomic<bool> answered{false};
    // Held by pointer so that the test can end Contacts at a chosen moment and measure how long
    // that takes.
    auto contacts = std::make_unique<Contacts>(
        cache.path, std::function<std::shared_ptr<const NumberPlan>()>{});
    contacts->setSources({sourceAt(server.url("/book/"))});
    contacts->syncNow([&](const std::vector<SourceState>&) { answered = true; });
    // From here on a request is known to hang at the server. Without this wait the checks could
    // run before the sync has even begun.
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    const auto start = std::chrono::steady_clock::now();
    // The lookup and the states below have to answer while the sync is still waiting, so neither
    // may wait for the network.
    EXPECT_FALSE(contacts->lookUp("0301111111", ""));
    EXPECT_EQ(contacts->states()[0].kind, SourceState::NEVER_SYNCED);
    // The destructor has to break off the waiting request, since the server will not answer it.
    contacts.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The callback given to syncNow is called even though the sync never finished, and at the
    // latest by the time the destructor returns. A caller waiting for it is not left hanging.
    EXPECT_TRUE(answered);
}

TEST(DavSync, AServerThatAsksForDigestGetsDigest) {
    OneCardBook book;
    FakeDavServer server([&](const FakeRequest& r) {
        // Anything without a Digest header for this user is answered with 401 and the challenge.
        // Here the 401 is a step of the login, and the source must not end up as REFUSED.
        if (r.head.find("Authorization: Digest username=\"anna\"") == std::string::npos) {
            return FakeAnswer{
                401, "", "WWW-Authenticate: Digest realm=\"book\", nonce=\"n1\", qop=\"auth\"\r\n"};
        }
        return book(r);
    });
    CacheFolder cache;
    Contacts contacts(cache.path, {});
    contacts.setSources({sourceAt(server.url("/book/"))});
    const auto states = syncAndWait(contacts);
    EXPECT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
    EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Fake");
    // Basic once, then Digest, in the syncs after too.
    const auto requests = server.requests();
    // Counts over every request of the test, the first sync included. More than one would mean
    // that the client had forgotten the server's choice and tried Basic again.
    const auto basic = std::count_if(requests.begin(), requests.end(), [](const FakeRequest& r) {
        return r.head.find("Authorization: Basic") != std::string::npos;
    });
    EXPECT_EQ(basic, 1);
}

TEST(DavSync, AnUnreachableBookIsTriedAgainEachTimeLaterUntilItAnswers) {
    OneCardBook book;
    {
        std::lock_guard hold(book.lock);
        // Set before Contacts exists, so the very first try already fails.
        book.fault = [](const FakeRequest&) { return FakeAnswer{503, "later"}; };
    }
    FakeDavServer server([&](const FakeRequest& r) { return book(r); });
    CacheFolder cache;
    Contacts contacts(cache.path, {});
    // Comes before setSources, which starts the first try, so that the first wait already uses the
    // short time.
    contacts.setFirstRetry(std::chrono::seconds(1));
    contacts.setSources({sourceAt(server.url("/book/"))});
    // Without Sync now: after 1 s, then after 2 s (one request a try).
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 3; }));
    EXPECT_EQ(contacts.states()[0].kind, SourceState::UNREACHABLE);
    EXPECT_EQ(contacts.states()[0].reason, "HTTP 503");
    // A copy of the requests so far, so later tries do not change what is compared.
    const auto tries = server.requests();
    // The limits lie 100 ms below the expected 1 s and 2 s to leave room for inexact timers. There
    // is no upper limit, as a busy machine may be later.
    EXPECT_GE(tries[1].at - tries[0].at, std::chrono::milliseconds(900));
    EXPECT_GE(tries[2].at - tries[1].at, std::chrono::milliseconds(1900));
    {
        std::lock_guard hold(book.lock);
        // Makes the function empty again, and the book answers normally from the next request on.
        book.fault = nullptr;
    }
    // No sync is asked for: the next retry alone has to find the book answering and clear the
    // state.
    EXPECT_TRUE(waitUntil([&] { return contacts.states()[0].kind == SourceState::SYNCED; }));
    EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Fake");
}
