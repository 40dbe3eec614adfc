// Address books on a real CardDAV server (Radicale): discovery, the first
// sync and the ones after it, refusals, the server away and back, TLS.

#include "contacts/Contacts.h"
#include "contacts/SourceCache.h"
#include "tests/contacts/ContactsWait.h"
#include "tests/support/RadicaleServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A fresh folder for each object, removed with it. Declare it before the Contacts that uses it, so
// that it is destroyed after them.
struct CacheFolder {
    std::string path;
    CacheFolder() {
        char pattern[] = "/tmp/ringtrak-contacts-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~CacheFolder() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Handed to Contacts as a function, not as a plan; each call gives the same shared object.
std::shared_ptr<const NumberPlan> germany() {
    static auto plan = std::make_shared<const NumberPlan>("DE", "30");
    return plan;
}

// The password is a parameter so that a test can pass a wrong one. The other fields depend on the
// server and book alone, so a second call describes the same source and leads to the same cache
// file.
ContactSource bookSource(const RadicaleServer& server, const std::string& book,
                         const std::string& password) {
    ContactSource s;
    s.id = 1;
    s.kind = ContactSource::CARDDAV;
    s.label = "Work";
    s.location = server.bookUrl(book);
    s.user = server.account().user;
    s.password = password;
    return s;
}

} // namespace

TEST(CardDavServer, DiscoveryOffersEveryBookOfTheAccountAndRefusesAWrongPassword) {
    RadicaleServer server;
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("work", "Work people"));
    ASSERT_TRUE(server.makeBook("family", "Family"));
    const auto& account = server.account();

    // Discovery has to reach the same two books from the server's root and from the account's own
    // folder.
    for (const std::string& start : {server.url(), server.url() + account.user + "/"}) {
        SCOPED_TRACE(start);
        auto books = Contacts::discover(start, account.user, account.password, "");
        // Sorted by URL because the order of the answer is not part of what is tested; family then
        // comes before work.
        std::sort(books.begin(), books.end(),
                  [](const Discovered& a, const Discovered& b) { return a.url < b.url; });
        ASSERT_EQ(books.size(), 2u);
        EXPECT_EQ(books[0].url, server.bookUrl("family"));
        EXPECT_EQ(books[0].displayName, "Family");
        EXPECT_EQ(books[1].url, server.bookUrl("work"));
        EXPECT_EQ(books[1].displayName, "Work people");
    }
    // A book's own URL is that book.
    const auto one = Contacts::discover(server.bookUrl("work"), account.user, account.password, "");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].displayName, "Work people");

    // Discovery reports a refusal by throwing. If it returns instead, FAIL() records the failure,
    // and the message is compared as text because users can tell the cause by nothing else here.
    try {
        Contacts::discover(server.url(), account.user, "wrong", "");
        FAIL() << "a wrong password was taken";
    } catch (const ContactsError& e) {
        EXPECT_STREQ(e.what(), "wrong user name or password");
    }
}

// Follows one cache folder through two lives of Contacts: a first sync, a sync of changes, a start
// while the server is down and its return. Each stage builds on the cards and the cache the one
// before left behind.
TEST(CardDavServer, SyncsByTokenThenTakesChangesAndDeletionsAndKeepsTheCacheWhileAway) {
    RadicaleServer server;
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("work", "Work"));
    ASSERT_TRUE(
        server.put("work", "a.vcf", RadicaleServer::card("a", "Alice Ahrens", "030 1111111")));
    ASSERT_TRUE(
        server.put("work", "b.vcf", RadicaleServer::card("b", "Bernd Bauer", "+49 30 2222222")));
    ASSERT_TRUE(
        server.put("work", "c.vcf", RadicaleServer::card("c", "Carla Czech", "0170 3333333")));
    CacheFolder cache;
    {
        // The block destroys this object before the server stops, so the next one starts from what
        // was written to the folder.
        Contacts contacts(cache.path, germany);
        contacts.setSources({bookSource(server, "work", server.account().password)});
        auto states = syncAndWait(contacts);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
        EXPECT_EQ(states[0].contacts, 3u);
        // Exact as written, and by E.164 form.
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Work");
        // This card is written as +49 30 2222222, so the match comes through the second argument,
        // the E.164 form. The other two are found by their digits, with the blank left out.
        EXPECT_EQ(nameOf(contacts, "0302222222", "+49302222222"), "Bernd Bauer @Work");
        EXPECT_EQ(nameOf(contacts, "01703333333"), "Carla Czech @Work");
        const ContactSource source = bookSource(server, "work", server.account().password);
        // Reads the token from the cache file itself, which shows that it is on disk once the sync
        // has answered.
        const std::string firstToken =
            SourceCache::load(SourceCache::fileFor(cache.path, source), source).syncToken;
        EXPECT_FALSE(firstToken.empty());

        // Putting a.vcf again replaces Alice's card, and b.vcf goes away: three contacts become
        // two, with a new name for the same number.
        ASSERT_TRUE(
            server.put("work", "a.vcf", RadicaleServer::card("a", "Alice Arndt", "030 1111111")));
        ASSERT_TRUE(server.remove("work", "b.vcf"));
        states = syncAndWait(contacts);
        EXPECT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
        EXPECT_EQ(states[0].contacts, 2u);
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Arndt @Work");
        EXPECT_EQ(nameOf(contacts, "0302222222", "+49302222222"), "");
        const std::string nextToken =
            SourceCache::load(SourceCache::fileFor(cache.path, source), source).syncToken;
        EXPECT_FALSE(nextToken.empty());
        // A token stands for one state of the book, so after the changes the stored one has to be
        // different; otherwise the next sync would start from the old state.
        EXPECT_NE(nextToken, firstToken);
    }
    // A start without the server: the cache answers, the state says so.
    server.stop();
    {
        Contacts contacts(cache.path, germany);
        contacts.setSources({bookSource(server, "work", server.account().password)});
        // Asked before a sync is waited for and with the server down, so the name has to come from
        // the cache as soon as the sources are set.
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Arndt @Work");
        auto states = syncAndWait(contacts);
        EXPECT_EQ(states[0].kind, SourceState::UNREACHABLE);
        EXPECT_EQ(states[0].reason, "connection refused");
        // A failed sync keeps the contacts it had; both remain and can still be looked up.
        EXPECT_EQ(states[0].contacts, 2u);
        // rfind with position 0 tests for the prefix alone, as the time that follows differs from
        // run to run.
        EXPECT_EQ(states[0].text().rfind("unreachable since ", 0), 0u) << states[0].text();
        EXPECT_EQ(nameOf(contacts, "01703333333"), "Carla Czech @Work");

        // The sources are not set again, so the restarted server has to answer at the same URL and
        // with the same account.
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(
            server.put("work", "d.vcf", RadicaleServer::card("d", "Dora Diehl", "030 4444444")));
        states = syncAndWait(contacts);
        EXPECT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
        EXPECT_EQ(states[0].text(), "synced just now");
        EXPECT_EQ(nameOf(contacts, "0304444444"), "Dora Diehl @Work");
    }
}

// Goes from a refused password to a right one on a single Contacts object, watching both the
// states and the change callback.
TEST(CardDavServer, AWrongPasswordIsRefusedOnceAndTriedAgainOnlyWhenAsked) {
    RadicaleServer server;
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("work", "Work"));
    ASSERT_TRUE(
        server.put("work", "a.vcf", RadicaleServer::card("a", "Alice Ahrens", "030 1111111")));
    CacheFolder cache;
    Contacts contacts(cache.path, germany);
    int changes = 0;
    std::mutex lock;
    // The callback may run on the sync thread while the test reads the counter, hence the mutex on
    // both sides.
    contacts.onChange([&] {
        std::lock_guard hold(lock);
        ++changes;
    });
    contacts.setSources({bookSource(server, "work", "wrong")});
    // Setting the sources starts a sync without syncNow, so the test polls until its result shows,
    // for at most 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return contacts.states()[0].kind == SourceState::REFUSED; }));
    EXPECT_EQ(contacts.states()[0].text(), "refused: wrong password");
    // Sync now tries a refused book again.
    auto states = syncAndWait(contacts);
    EXPECT_EQ(states[0].kind, SourceState::REFUSED);

    // The same source with another password must be tried without being asked for, although the
    // last attempt was refused.
    contacts.setSources({bookSource(server, "work", server.account().password)});
    ASSERT_TRUE(waitUntil([&] { return contacts.states()[0].kind == SourceState::SYNCED; }));
    EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Work");
    std::lock_guard hold(lock);
    // One change for the refusal and one for the later sync are the least; more are allowed, as
    // the number of steps in between is not fixed.
    EXPECT_GE(changes, 2);
}

TEST(CardDavServer, TlsIsTrustedThroughTheSourcesCaFileAndRefusedWithAnother) {
    RadicaleServer server({.tls = true});
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("work", "Work"));
    ASSERT_TRUE(
        server.put("work", "a.vcf", RadicaleServer::card("a", "Alice Ahrens", "030 1111111")));
    const auto& account = server.account();
    // With the right CA file discovery works over TLS, so the refusals below come from the
    // certificate and not from a server that is away.
    const auto books =
        Contacts::discover(server.url(), account.user, account.password, server.caFile());
    ASSERT_EQ(books.size(), 1u);

    struct Case {
        std::string ca;
        SourceState::Kind kind;
        std::string reason;
    } cases[] = {
        {server.caFile(), SourceState::SYNCED, ""},
        {server.strangerCaFile(), SourceState::REFUSED, "certificate not trusted"},
        // The system's CAs never signed the tests' own.
        {"", SourceState::REFUSED, "certificate not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ca);
        // A new folder for each case: the first one syncs Alice's card, and with a shared cache
        // her name could still be found in the refused cases.
        CacheFolder cache;
        Contacts contacts(cache.path, germany);
        ContactSource source = bookSource(server, "work", account.password);
        source.caFile = c.ca;
        contacts.setSources({source});
        const auto states = syncAndWait(contacts);
        EXPECT_EQ(states[0].kind, c.kind);
        EXPECT_EQ(states[0].reason, c.reason);
        // Both sides must agree: the name is found when the book synced and is missing when the
        // certificate was refused, so no contact comes in over an untrusted connection.
        EXPECT_EQ(nameOf(contacts, "0301111111").empty(), c.kind != SourceState::SYNCED);
    }
    // Discovery has no state to report, so here the foreign CA shows as an exception.
    EXPECT_THROW(
        Contacts::discover(server.url(), account.user, account.password, server.strangerCaFile()),
        ContactsError);
}
