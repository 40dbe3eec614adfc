// Contacts from a folder of vCards and what every source shares: the index
// in the sources' order, E.164 forms, the cache, the states' texts.

#include "contacts/Contacts.h"
#include "tests/contacts/ContactsWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// A new empty directory that lives as long as the object. The tests declare it before the Contacts
// that uses it, so it is destroyed after it and its files stay in place while Contacts still runs.
// A copy would remove the same directory at its own end, so hand it on by reference.
struct TempFolder {
    std::string path;
    TempFolder() {
        char pattern[] = "/tmp/ringtrak-contacts-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        // The overload with an error code does not throw, which matters in a destructor. A folder
        // the test has already removed is no error either.
        std::filesystem::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& text) const {
        // Written aside and renamed, as sync tools do.
        std::ofstream(path + "/." + name) << text;
        // The stream above is a temporary and closes at the end of its statement, so the text is
        // complete before the final name appears. The rename replaces a file of that name, which
        // is how the tests change a card.
        std::filesystem::rename(path + "/." + name, path + "/" + name);
    }
};

// The text goes in unescaped, so name and number must hold no line breaks. The closing line break
// lets cards be joined into one file.
std::string card(const std::string& name, const std::string& number) {
    return "BEGIN:VCARD\nVERSION:3.0\nFN:" + name + "\nTEL:" + number + "\nEND:VCARD\n";
}

ContactSource folderSource(int id, const std::string& path, const std::string& label) {
    ContactSource s;
    s.id = id;
    s.kind = ContactSource::FOLDER;
    s.location = path;
    s.label = label;
    return s;
}

// With this plan "030 1111111" has the E.164 form +49301111111. The function itself is handed to
// Contacts as the provider of the plan, and every call returns the same object.
std::shared_ptr<const NumberPlan> germany() {
    static auto plan = std::make_shared<const NumberPlan>("DE", "30");
    return plan;
}

} // namespace

TEST(VCardFolderSource, FollowsFilesAddedChangedAndRemovedWhileItRuns) {
    TempFolder cache, folder;
    folder.write("a.vcf", card("Alice Ahrens", "030 1111111"));
    Contacts contacts(cache.path, germany);
    contacts.setSources({folderSource(1, folder.path, "Phone")});
    // The first sync has to be over before files change. Otherwise that sync could pick up the new
    // files itself and the test would show nothing about the watch.
    ASSERT_TRUE(waitUntil([&] { return contacts.states()[0].kind == SourceState::SYNCED; }));
    EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Phone");

    // The interval is a quarter of an hour: only the folder's watch can
    // bring these in.
    const auto within = std::chrono::seconds(10);
    folder.write("b.vcf", card("Bernd Bauer", "030 2222222"));
    EXPECT_TRUE(
        waitUntil([&] { return nameOf(contacts, "0302222222") == "Bernd Bauer @Phone"; }, within));
    // The number stays and only the name changes, so the lookup has to drop what it knew from the
    // old file of the same name.
    folder.write("a.vcf", card("Alice Arndt", "030 1111111"));
    EXPECT_TRUE(
        waitUntil([&] { return nameOf(contacts, "0301111111") == "Alice Arndt @Phone"; }, within));
    std::filesystem::remove(folder.path + "/b.vcf");
    EXPECT_TRUE(waitUntil([&] { return nameOf(contacts, "0302222222").empty(); }, within));
    // Read without waiting: the count has to be right as soon as the lookup has changed.
    EXPECT_EQ(contacts.states()[0].contacts, 1u);
}

TEST(VCardFolderSource, SkipsWhatIsNoContactAndNeverBlocks) {
    TempFolder cache, folder;
    folder.write("a.vcf", card("Alice Ahrens", "030 1111111"));
    // Two contacts in one file, one of them without a number.
    folder.write("two.vcf", card("Bernd Bauer", "030 2222222") +
                                "BEGIN:VCARD\nVERSION:3.0\nFN:No Number\nEND:VCARD\n");
    // A card without its END line, so the number in it must not be found.
    folder.write("broken.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Never Ends\nTEL:030 3333333\n");
    folder.write("notes.txt", card("Not A Card", "030 4444444"));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A plain open would hang the sync.
    ASSERT_EQ(::mkfifo((folder.path + "/fifo.vcf").c_str(), 0600), 0);
    // The name fits a card file, but it is a directory.
    std::filesystem::create_directory(folder.path + "/sub.vcf");
    {
        // The inner scope closes the stream, so the whole file is written before Contacts starts.
        std::ofstream huge(folder.path + "/huge.vcf");
        huge << card("Huge Card", "030 5555555");
        // 2 << 20 is 2,097,152 line breaks behind a complete card: the size sets this file apart,
        // not its content.
        huge << std::string(2 << 20, '\n');
    }
    Contacts contacts(cache.path, germany);
    contacts.setSources({folderSource(1, folder.path, "Phone")});
    const auto states = syncAndWait(contacts);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].kind, SourceState::SYNCED) << states[0].reason;
    // Alice and Bernd. The card without a number is not counted, nor does it turn the state into
    // an error.
    EXPECT_EQ(states[0].contacts, 2u);
    EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Phone");
    EXPECT_EQ(nameOf(contacts, "0302222222"), "Bernd Bauer @Phone");
    for (const char* other : {"0303333333", "0304444444", "0305555555"}) {
        EXPECT_EQ(nameOf(contacts, other), "") << other;
    }
    const auto listed = contacts.listed();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].source, "Phone");
}

TEST(ContactsIndex, TheFirstSourceThatKnowsANumberWinsByNumberOrE164Form) {
    TempFolder cache, first, second;
    first.write("a.vcf", card("First Alice", "+49 30 1111111"));
    second.write("a.vcf", card("Second Alice", "030 1111111"));
    second.write("b.vcf", card("Only Bernd", "030 2222222"));
    Contacts contacts(cache.path, germany);
    contacts.setSources({folderSource(1, first.path, "One"), folderSource(2, second.path, "Two")});
    syncAndWait(contacts);
    // A lookup takes the number as the line gives it and its E.164 form, which may be empty. In
    // the second row only the digits can match, and only source Two wrote them so; in the first
    // row the E.164 form also matches source One, which comes first. Two empty strings must match
    // nothing.
    struct Case {
        const char* number;
        const char* e164;
        const char* found;
    } cases[] = {
        // The second source knows the line's digits as written; the first
        // knows the same number in another writing, and comes first.
        {"0301111111", "+49301111111", "First Alice @One"},
        {"0301111111", "", "Second Alice @Two"},
        {"+49301111111", "", "First Alice @One"},
        {"0302222222", "+49302222222", "Only Bernd @Two"},
        {"1111111", "+49301111111", "First Alice @One"},
        {"", "", ""},
        {"0309999999", "+49309999999", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nameOf(contacts, c.number, c.e164), c.found) << c.number << " " << c.e164;
    }
    // Sources in another order.
    contacts.setSources({folderSource(2, second.path, "Two"), folderSource(1, first.path, "One")});
    // No sync is awaited after the new order: setSources itself has to rearrange what is already
    // known. The order of the list decides, not the ids.
    EXPECT_EQ(nameOf(contacts, "0301111111", "+49301111111"), "Second Alice @Two");
    // A source removed takes its contacts along at once.
    contacts.setSources({folderSource(1, first.path, "One")});
    EXPECT_EQ(nameOf(contacts, "0302222222", "+49302222222"), "");
}

TEST(ContactsIndex, ANewNumberPlanReadsTheNumbersAgain) {
    TempFolder cache, folder;
    folder.write("a.vcf", card("Alice Ahrens", "030 1111111"));
    // Lock and plan are captured by reference in the provider, so they are declared before
    // Contacts and outlive it. The lock is needed because the provider may be called while the
    // test sets the plan.
    std::mutex lock;
    std::shared_ptr<const NumberPlan> plan;
    Contacts contacts(cache.path, [&] {
        std::lock_guard hold(lock);
        return plan;
    });
    contacts.setSources({folderSource(1, folder.path, "Phone")});
    syncAndWait(contacts);
    // The provider still returns null, so "030 1111111" has no E.164 form and the international
    // writing finds nothing.
    EXPECT_EQ(nameOf(contacts, "+49301111111", "+49301111111"), "");
    {
        std::lock_guard hold(lock);
        // Neither setSources nor a sync follows. Contacts has to notice the new plan by asking the
        // provider again, and then work out the forms of contacts it already holds.
        plan = germany();
    }
    EXPECT_TRUE(waitUntil(
        [&] { return nameOf(contacts, "+49301111111", "+49301111111") == "Alice Ahrens @Phone"; }));
}

TEST(ContactsCache, AnswersAtStartAndADamagedCacheIsAnEmptyOne) {
    TempFolder cache, folder;
    folder.write("a.vcf", card("Alice Ahrens", "030 1111111"));
    const auto source = folderSource(1, folder.path, "Phone");
    {
        Contacts contacts(cache.path, germany);
        contacts.setSources({source});
        syncAndWait(contacts);
    }
    // The first Contacts is gone by now, so it cannot see the folder vanish and empty its cache.
    // The next one has only the cache files to answer from.
    std::filesystem::remove_all(folder.path);
    {
        Contacts contacts(cache.path, germany);
        contacts.setSources({source});
        // Before any sync.
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Phone");
        EXPECT_EQ(contacts.states()[0].kind, SourceState::SYNCED);
        // The static call reads the state from the cache folder, without a Contacts object of its
        // own.
        EXPECT_EQ(Contacts::cached(cache.path, {source})[0].contacts, 1u);
        const auto states = syncAndWait(contacts);
        // The failed sync changes the state but leaves the contacts, so the lookup below still
        // answers.
        EXPECT_EQ(states[0].kind, SourceState::UNREACHABLE);
        EXPECT_EQ(nameOf(contacts, "0301111111"), "Alice Ahrens @Phone");
    }
    // Every cache file cut short.
    for (const auto& f : std::filesystem::directory_iterator(cache.path)) {
        // Half a file stands for a write that broke off. Both earlier Contacts have ended, so
        // nothing writes the files anew in between.
        std::filesystem::resize_file(f.path(), std::filesystem::file_size(f.path()) / 2);
    }
    Contacts contacts(cache.path, germany);
    contacts.setSources({source});
    EXPECT_EQ(nameOf(contacts, "0301111111"), "");
    EXPECT_EQ(contacts.states()[0].kind, SourceState::NEVER_SYNCED);
}

TEST(SourceStateText, SaysWhenAndWhy) {
    // A fixed time handed to textAt keeps the texts independent of the clock.
    const long long now = 1'800'000'000;
    // Times are rounded down to whole units: 150 s is 2.5 minutes and gives "2 minutes", 7300 s is
    // just over 2 hours. 60 s is the first value that counts as a minute, and takes the singular.
    struct Case {
        SourceState::Kind kind;
        long long ago;
        const char* reason;
        std::string text;
    } cases[] = {
        {SourceState::NEVER_SYNCED, 0, "", "never synced"},
        {SourceState::SYNCED, 5, "", "synced just now"},
        {SourceState::SYNCED, 60, "", "synced 1 minute ago"},
        {SourceState::SYNCED, 150, "", "synced 2 minutes ago"},
        {SourceState::SYNCED, 7300, "", "synced 2 hours ago"},
        {SourceState::REFUSED, 10, "wrong password", "refused: wrong password"},
        {SourceState::DAMAGED, 10, "too many redirects", "damaged: too many redirects"},
    };
    for (const auto& c : cases) {
        SourceState s;
        s.kind = c.kind;
        s.since = now - c.ago;
        s.reason = c.reason;
        EXPECT_EQ(s.textAt(now), c.text);
    }
    SourceState away;
    away.kind = SourceState::UNREACHABLE;
    away.since = now - 60;
    away.reason = "connection refused";
    const std::string text = away.textAt(now);
    // rfind with position 0 can only match at the start, so this tests the beginning of the text.
    EXPECT_EQ(text.rfind("unreachable since ", 0), 0u) << text;
    // The time of day depends on the machine's time zone, so only the length is compared: "10:02"
    // stands for any five characters.
    EXPECT_EQ(text.size(), std::string("unreachable since 10:02 (connection refused)").size())
        << text;
}

TEST(VCardFolderSource, AFolderOfTenThousandFilesIsReadAndFollowed) {
    TempFolder cache, folder;
    for (int i = 0; i < 10000; ++i) {
        // Written in place, without the rename, because nothing watches the folder yet. File i
        // gets the number 0301 followed by 1000000 + i, so the last one, 9999, is 03011009999.
        std::ofstream(folder.path + "/c" + std::to_string(i) + ".vcf")
            << card("Caller " + std::to_string(i), "0301" + std::to_string(1000000 + i));
    }
    Contacts contacts(cache.path, germany);
    contacts.setSources({folderSource(1, folder.path, "Phone")});
    auto states = syncAndWait(contacts);
    ASSERT_EQ(states[0].contacts, 10000u);
    EXPECT_EQ(nameOf(contacts, "03011009999"), "Caller 9999 @Phone");
    folder.write("c5.vcf", card("Changed Five", "0301 1000005"));
    EXPECT_TRUE(waitUntil([&] { return nameOf(contacts, "03011000005") == "Changed Five @Phone"; },
                          std::chrono::seconds(10)));
    // Still 10000: the rewritten c5.vcf replaced its contact and added none.
    EXPECT_EQ(contacts.listed().size(), 10000u);
}

TEST(ContactsCache, ASourceDroppedFromTheSettingsTakesItsCacheAlong) {
    TempFolder cache, one, two;
    one.write("a.vcf", card("Alice Ahrens", "030 1111111"));
    two.write("b.vcf", card("Bernd Bauer", "030 2222222"));
    auto first = folderSource(1, one.path, "One");
    const auto second = folderSource(2, two.path, "Two");
    // Counts the entries of the cache folder, where each source with a cache has one file.
    auto cacheFiles = [&] {
        return std::distance(std::filesystem::directory_iterator(cache.path),
                             std::filesystem::directory_iterator());
    };
    Contacts contacts(cache.path, germany);
    contacts.setSources({first, second});
    syncAndWait(contacts);
    ASSERT_EQ(cacheFiles(), 2);
    // A new label keeps the cache; a dropped source loses its own.
    first.label = "Renamed";
    contacts.setSources({first});
    // The sync is awaited before the files are counted, so the check does not depend on when the
    // dropped source's file goes.
    syncAndWait(contacts);
    EXPECT_EQ(cacheFiles(), 1);
    EXPECT_EQ(Contacts::cached(cache.path, {first})[0].contacts, 1u);
    EXPECT_EQ(Contacts::cached(cache.path, {second})[0].kind, SourceState::NEVER_SYNCED);
    // Works on the folder alone and needs only the source, not its server or folder of cards.
    Contacts::forget(cache.path, first);
    EXPECT_EQ(cacheFiles(), 0);
}
