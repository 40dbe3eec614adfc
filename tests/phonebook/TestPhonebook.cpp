// The phone book file as users and damaged disks leave it, lookups by the
// monitor while the main thread adds and saves, and saves that fail.

#include "phonebook/Phonebook.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

class PhonebookTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ringtrak-phonebook-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir / "RINGTRAK.PBK";
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static Entries entries(Phonebook& book) {
        Entries out;
        for (PhoneEntry* e = book.first(); e; e = book.next()) {
            out.emplace_back(e->number.getText(), e->description.getText());
        }
        return out;
    }
    // Files beside the book other than its lock file, which stays.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() != file && e.path() != lockFile()) {
                out.push_back(e.path());
            }
        }
        return out;
    }

    fs::path lockFile() const { return file.string() + Phonebook::LOCK_FILE_SUFFIX; }

    fs::path dir;
    fs::path file;
};

TEST_F(PhonebookTest, LoadTakesEachLineAsTheFileHasIt) {
    std::string enormous(200000, 'x');
    const std::string longest = "4711;" + std::string(Phonebook::MAX_LINE - 5, 'x');
    struct Case {
        const char* what;
        std::string content;
        Entries expected;
    } cases[] = {
        {"skips lines without separator",
         "0123456;Office\r\nno separator\r\n;Nobody\r\n",
         {{"0123456", "Office"}, {"", "Nobody"}}},
        {"keeps further semicolons", "0123456;a;b;c\r\n", {{"0123456", "a;b;c"}}},
        {"trims nothing",
         "012 3456;Office\n0123456 ; Office \n",
         {{"012 3456", "Office"}, {"0123456 ", " Office "}}},
        {"reads a last line without line end", "1;x\n2;y", {{"1", "x"}, {"2", "y"}}},
        {"skips empty and CR-only lines", "\n\r\n1;x\r\n\r\n", {{"1", "x"}}},
        {"keeps a CR that ends no line, in a description as '?'",
         "1;a\rb\n\r;c\n",
         {{"1", "a?b"}, {"\r", "c"}}},
        {"skips a line holding NUL", std::string("1;a\0b\n2;c\n", 10), {{"2", "c"}}},
        {"skips an enormous line whole",
         "1;a\n" + enormous + ";tail\n3;z\n" + enormous,
         {{"1", "a"}, {"3", "z"}}},
        {"empty file", "", {}},
        {"only a separator", ";", {{"", ""}}},
        {"takes the longest line, with or without CR",
         longest + "\n" + longest + "\r\n" + longest + "x\n",
         {{"4711", longest.substr(5)}, {"4711", longest.substr(5)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.content);
        Phonebook book(file.c_str());
        book.add("stale", "entry");
        book.load();
        EXPECT_EQ(entries(book), c.expected);
    }
}

// The file is read in blocks: sweep the lines over a block edge so that it
// falls before, inside and after a CR LF, a separator and a damaged line.
TEST_F(PhonebookTest, LoadReadsLinesAcrossBlockEdges) {
    constexpr size_t edge = 65536;
    for (size_t first = edge - 8; first <= edge + 2; ++first) {
        SCOPED_TRACE(first);
        // The first line, CR LF included, is `first` bytes long.
        const std::string filler(first - 4, 'f');
        const std::string pad(edge - 20, 'p');
        const std::string content = "1;" + filler + "\r\n" + "22;b\r\n" + "no separator\n" +
                                    std::string("3;c\0d\r\n", 7) + "4;" + pad + "\r\n" + "5;end";
        write(content);
        Phonebook book(file.c_str());
        book.load();
        EXPECT_EQ(entries(book), (Entries{{"1", filler}, {"22", "b"}, {"4", pad}, {"5", "end"}}));
    }
}

TEST_F(PhonebookTest, SaveAndLoadKeepEveryEntryWhole) {
    Phonebook book(file.c_str());
    const Entries added = {
        {"0301234567", "Office"},
        {"0815", std::string(260, 'd')},
        {"4711", std::string(149, 'a') + ";" + std::string(2000, 'b')},
        {"42", std::string(Phonebook::MAX_LINE - 3, 'l')}, // the longest line a book holds
        {"", "empty number"},
        {"0123", ""},
        {"0301234567", "a second entry"},
    };
    for (const auto& [number, description] : added) {
        book.add(number.c_str(), description.c_str());
    }
    ASSERT_TRUE(book.save());
    std::string text = read();
    EXPECT_EQ(text.substr(0, 19), "0301234567;Office\r\n");
    const std::string last = "0301234567;a second entry\r\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    Phonebook again(file.c_str());
    again.load();
    EXPECT_EQ(entries(again), added);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PhonebookTest, MissingFileGivesAnEmptyBookThatSavesLater) {
    Phonebook book(file.c_str());
    book.load();
    EXPECT_EQ(book.count(), 0u);
    EXPECT_FALSE(fs::exists(file)) << "loading creates nothing";
    ASSERT_TRUE(book.save());
    EXPECT_EQ(read(), "") << "an empty book writes an empty file";
    book.add("0815", "Somebody");
    ASSERT_TRUE(book.save());
    EXPECT_EQ(read(), "0815;Somebody\r\n");

    Phonebook defaulted(nullptr);
    EXPECT_STREQ(defaulted.fileName.getText(), "RINGTRAK.PBK");
    EXPECT_STREQ(defaulted.className(), "Phonebook");
}

TEST_F(PhonebookTest, LookUpMatchesTheFirstEntryOfExactlyThatNumber) {
    write("0123456;Office\n012 3456;Spaced\n0123456 ;Trailing\n0123456;Second\n;Nobody\n");
    Phonebook book(file.c_str());
    book.load();
    book.add("0123456", "added later");
    struct Case {
        const char* number;
        const char* description; // null: not found
    } cases[] = {
        {"0123456", "Office"}, {"012 3456", "Spaced"}, {"0123456 ", "Trailing"},
        {"123456", nullptr},   {"01234567", nullptr},  {"012345", nullptr},
        {"", nullptr},         {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        OString found("unchanged");
        EXPECT_EQ(book.lookUp(c.number, found), c.description ? TRUE : FALSE)
            << (c.number ? c.number : "(null)");
        EXPECT_STREQ(found.getText(), c.description ? c.description : "unchanged");
    }
}

TEST_F(PhonebookTest, LookUpFollowsEveryChangeOfTheBook) {
    write("0815;First\n");
    Phonebook book(file.c_str());
    book.load();
    OString found;
    ASSERT_TRUE(book.lookUp("0815", found));
    EXPECT_FALSE(book.lookUp("4711", found)) << "not yet added";

    book.add("4711", "Added");
    book.add("0815", "Second");
    ASSERT_TRUE(book.lookUp("4711", found));
    EXPECT_STREQ(found.getText(), "Added");
    ASSERT_TRUE(book.lookUp("0815", found));
    EXPECT_STREQ(found.getText(), "First") << "a later entry does not take over";

    PhoneEntry* first = book.first();
    book.remove(first);
    delete first;
    ASSERT_TRUE(book.lookUp("0815", found));
    EXPECT_STREQ(found.getText(), "Second") << "the first one has gone";

    // The list's own operations, which the program does not use.
    auto* front = new PhoneEntry("0815", "Front");
    book.addFirst(front);
    book.insertAfter(front, new PhoneEntry("7777", "Inserted"));
    book.OList<PhoneEntry>::add(new PhoneEntry("8888", "Appended"));
    for (auto [number, description] :
         {std::pair{"0815", "Front"}, {"7777", "Inserted"}, {"8888", "Appended"}}) {
        ASSERT_TRUE(book.lookUp(number, found)) << number;
        EXPECT_STREQ(found.getText(), description);
    }
    book.removeAndDelete(front);
    ASSERT_TRUE(book.lookUp("0815", found));
    EXPECT_STREQ(found.getText(), "Second");

    book.deleteAll();
    EXPECT_FALSE(book.lookUp("4711", found));
    book.load();
    EXPECT_TRUE(book.lookUp("0815", found));
    EXPECT_FALSE(book.lookUp("4711", found));
}

TEST_F(PhonebookTest, CallersMatchTheirNumberInAnyCommonWriting) {
    write("030 1234567;Slash-free\n0301234567;Exact\n+43 30 1234567;Vienna\n110;Police\n"
          "1234567;Kept as delivered\n");
    Phonebook book(file.c_str());
    book.load();
    auto berlin = std::make_shared<const NumberPlan>("DE", "30");
    struct Case {
        const char* number;
        int octet;
        const char* description; // null: not found
    } cases[] = {
        {"0301234567", 0x81, "Exact"},     // exact before E.164
        {"301234567", 0xA1, "Slash-free"}, // national type
        {"4930123456", 0x91, nullptr},     // another number
        {"43301234567", 0x91, "Vienna"},
        {"301234567", 0x91, nullptr}, // same digits, other country
        {"110", 0x81, "Police"},      // exact only
        {"0110", 0x81, nullptr},
        {"1234567", 0xC1, "Kept as delivered"},
        {"01234567", 0x81, nullptr},
    };
    auto run = [&] {
        for (const Case& c : cases) {
            OString found("unchanged");
            const std::string e164 = berlin->toE164(c.number, c.octet);
            EXPECT_EQ(book.lookUp(c.number, e164.c_str(), found), c.description ? TRUE : FALSE)
                << c.number << " " << e164;
            EXPECT_STREQ(found.getText(), c.description ? c.description : "unchanged") << c.number;
        }
    };
    OString found;
    EXPECT_FALSE(book.lookUp("301234567", "+49301234567", found)) << "no plan, no E.164 forms";
    book.setNumberPlan(berlin);
    run();
    // Built at load, and kept on add and on every other change.
    book.load();
    run();
    book.add("+49 176 1234567", "Mobile");
    EXPECT_TRUE(book.lookUp("01761234567", "+491761234567", found));
    EXPECT_STREQ(found.getText(), "Mobile");
    EXPECT_TRUE(book.holdsE164("+491761234567"));
    PhoneEntry* first = book.first();
    book.removeAndDelete(first);
    EXPECT_FALSE(book.lookUp("301234567", "+49301234567", found) &&
                 std::string(found.getText()) == "Slash-free");
    EXPECT_STREQ(found.getText(), "Exact") << "the next entry of the form answers";
    book.deleteAll();
    EXPECT_FALSE(book.holdsE164("+491761234567"));
}

// Whoever names a number asks which entry knows it already, in the writing
// given or by its E.164 form; the entry being changed does not count, and a
// later entry of the same number or form is found behind it.
TEST_F(PhonebookTest, KnownEntryFindsTheNumberInAnyWritingButTheOneExcepted) {
    write("+49 30 1234567;Office\n0815;Pizza\n0815;Pizza two\n030 7654321;Anna\n"
          "+49 30 7654321;Anna mobile\n110;Police\n");
    Phonebook book(file.c_str());
    book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30"));
    book.load();
    PhoneEntry* pizza = book.elementAt(2);
    PhoneEntry* anna = book.elementAt(4);
    PhoneEntry* police = book.elementAt(6);
    struct Case {
        const char* number;
        const char* e164;
        const PhoneEntry* except;
        const char* entryNumber; // null: none knows it
        const char* description;
    } cases[] = {
        {"301234567", "+49301234567", nullptr, "+49 30 1234567", "Office"},
        {"0301234567", "+49301234567", nullptr, "+49 30 1234567", "Office"},
        {"+49 30 1234567", "+49301234567", nullptr, "+49 30 1234567", "Office"},
        {"301234567", nullptr, nullptr, nullptr, nullptr},
        {"0815", nullptr, nullptr, "0815", "Pizza"},
        {"0815", "", pizza, "0815", "Pizza two"},
        {"0307654321", "+49307654321", anna, "+49 30 7654321", "Anna mobile"},
        {"110", nullptr, police, nullptr, nullptr},
        {"0309999999", "+49309999999", nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"", "+49301234567", nullptr, "+49 30 1234567", "Office"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number ? c.number : "(null)") + " " + (c.e164 ? c.e164 : ""));
        OString number("unchanged"), description("unchanged");
        EXPECT_EQ(book.knownEntry(c.number, c.e164, number, description, c.except),
                  c.entryNumber ? TRUE : FALSE);
        EXPECT_STREQ(number.getText(), c.entryNumber ? c.entryNumber : "unchanged");
        EXPECT_STREQ(description.getText(), c.description ? c.description : "unchanged");
    }
}

// Another program (an import from the command line) writes the file while
// this book is in use: the book takes its entries in, and a save never
// writes over them.
TEST_F(PhonebookTest, AnotherProgramsEntriesAreTakenInAndNeverWrittenOver) {
    write("0815;First\r\n");
    Phonebook running(file.c_str());
    running.load();
    EXPECT_FALSE(running.refresh()) << "the file is as the load left it";
    running.add("4711", "Named here");

    Phonebook importer(file.c_str());
    importer.load();
    importer.add("+49301234567", "Imported");
    ASSERT_TRUE(importer.save());

    OString found;
    EXPECT_FALSE(running.lookUp("+49301234567", found));
    ASSERT_TRUE(running.refresh());
    EXPECT_EQ(entries(running),
              (Entries{{"0815", "First"}, {"+49301234567", "Imported"}, {"4711", "Named here"}}));
    EXPECT_TRUE(running.lookUp("+49301234567", found));
    EXPECT_EQ(running.unsaved(), 1ul);

    importer.load();
    importer.add("0301111111", "Imported later");
    ASSERT_TRUE(importer.save());
    running.add("4712", "Named later");
    // The save takes the file's new entries in first.
    ASSERT_TRUE(running.save());
    EXPECT_EQ(read(), "0815;First\r\n+49301234567;Imported\r\n0301111111;Imported later\r\n"
                      "4711;Named here\r\n4712;Named later\r\n");
    EXPECT_FALSE(running.refresh()) << "its own save is no change";

    // A file that has gone leaves the book alone.
    fs::remove(file);
    EXPECT_FALSE(running.refresh());
    EXPECT_EQ(running.count(), 5ul);
}

// An edit made here and not saved yet (the phone book dialog's, whose save
// failed or has not run) and another program's entries written meanwhile
// (an import): the save keeps both, and the edit wins over the file only
// where it was made.
TEST_F(PhonebookTest, EditsNotSavedYetAndAnotherProgramsEntriesAreBothKept) {
    write("0815;Pizza\r\n4711;Taxi\r\n0301;Office\r\n0301;Office\r\n0900;Old\r\n");
    Phonebook running(file.c_str());
    running.load();
    ASSERT_TRUE(running.replace(running.elementAt(2), "4712", "Taxi new"));
    ASSERT_TRUE(running.erase(running.elementAt(3)));
    running.add("0170", "Named here");

    // Another program took one entry away and added two.
    Phonebook importer(file.c_str());
    importer.load();
    ASSERT_TRUE(importer.erase(importer.elementAt(5)));
    importer.add("+49301234567", "Imported");
    importer.add("+49307654321", "Imported too");
    ASSERT_TRUE(importer.save());

    ASSERT_TRUE(running.refresh());
    const Entries merged = {{"0815", "Pizza"},
                            {"0301", "Office"},
                            {"+49301234567", "Imported"},
                            {"+49307654321", "Imported too"},
                            {"4712", "Taxi new"},
                            {"0170", "Named here"}};
    EXPECT_EQ(entries(running), merged);
    OString found;
    EXPECT_FALSE(running.lookUp("4711", found));
    EXPECT_TRUE(running.lookUp("+49301234567", found));
    EXPECT_EQ(running.unsaved(), 3u);
    ASSERT_TRUE(running.save());
    Phonebook saved(file.c_str());
    saved.load();
    EXPECT_EQ(entries(saved), merged);
    EXPECT_FALSE(running.refresh());

    // Once more, told from the file as the save wrote it.
    ASSERT_TRUE(running.erase(running.elementAt(1)));
    saved.add("0171", "Imported last");
    ASSERT_TRUE(saved.save());
    ASSERT_TRUE(running.refresh());
    EXPECT_EQ(entries(running), (Entries{{"0301", "Office"},
                                         {"+49301234567", "Imported"},
                                         {"+49307654321", "Imported too"},
                                         {"4712", "Taxi new"},
                                         {"0170", "Named here"},
                                         {"0171", "Imported last"}}));
}

// Whatever holds the book's lock (a save copying the entries, a dialog
// walking the list) does not hold up the monitor: the index answers, current
// after the load and after each add, with the first entry of a number.
TEST_F(PhonebookTest, LookupsDoNotWaitForTheBooksLock) {
    write("0815;First\r\n4711;Other\r\n0815;Second\r\n");
    Phonebook book(file.c_str());
    book.load();
    book.add("0815", "Added");
    book.add("0900", "Named later");
    std::atomic<bool> done{false};
    std::vector<std::string> found;
    auto hold = book.guard();
    std::thread monitor([&] {
        for (const char* number : {"0815", "4711", "0900", "0123"}) {
            OString description;
            found.push_back(book.lookUp(number, description) ? description.getText() : "-");
        }
        done = true;
    });
    for (int waited = 0; !done && waited < 10000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done) << "a lookup waited for the lock";
    hold.unlock();
    monitor.join();
    EXPECT_EQ(found, (std::vector<std::string>{"First", "Other", "Named later", "-"}));
}

// A description goes on to the log, the window and the history: the book
// keeps none with a control character, whether another program wrote it
// into the file (read at load and at refresh) or it was given here (a name
// given to a caller, an edit). Bytes of another code page stay.
TEST_F(PhonebookTest, DescriptionsKeepNoControlCharacters) {
    const std::string hostile = "\x1b[31mRed\x1b[0m;Bell\x07;C1 \xc2\x9b"
                                "2J;K\xfc"
                                "che\x7f";
    const std::string plain = "?[31mRed?[0m;Bell?;C1 ?2J;K\xfc"
                              "che?";
    write("1;" + hostile + "\r\n");
    Phonebook book(file.c_str());
    book.load();
    EXPECT_EQ(entries(book), (Entries{{"1", plain}}));

    write("1;" + hostile + "\r\n2;\x1b]0;title\x07Two\r\n");
    ASSERT_TRUE(book.refresh());
    EXPECT_EQ(entries(book), (Entries{{"1", plain}, {"2", "?]0;title?Two"}}));

    ASSERT_TRUE(book.add("3", "Named \x1b[5m"));
    ASSERT_TRUE(book.replace(book.elementAt(1), "1", ("Changed " + hostile).c_str()));
    OString found;
    ASSERT_TRUE(book.lookUp("3", found));
    EXPECT_STREQ(found.getText(), "Named ?[5m");
    ASSERT_TRUE(book.save());
    EXPECT_EQ(read(), "1;Changed " + plain + "\r\n2;?]0;title?Two\r\n3;Named ?[5m\r\n");
}

// Saves from two threads, each after an add: once all have returned, the file
// holds the book as it is, never an older copy written last.
TEST_F(PhonebookTest, ConcurrentSavesLeaveTheNewestBook) {
    Phonebook book(file.c_str());
    auto addAndSave = [&](const char* number) {
        for (int i = 0; i < 60; ++i) {
            book.add(number, std::to_string(i).c_str());
            EXPECT_TRUE(book.save());
        }
    };
    std::thread other(addAndSave, "2");
    addAndSave("1");
    other.join();
    Phonebook saved(file.c_str());
    saved.load();
    EXPECT_EQ(entries(saved), entries(book));
    EXPECT_EQ(saved.count(), 120u);
    EXPECT_TRUE(leftovers().empty());
}

// The lock order (Phonebook.h): a dialog that saves while it holds guard()
// and the refresh timer's refresh never wait for each other. Done once in
// turn, so that a thread sanitizer sees both orders whatever the threads
// below do; then at once, the refresh let in as far as it gets before the
// save (an order that puts the save's lock first deadlocks here).
TEST_F(PhonebookTest, ASaveUnderTheGuardAndARefreshNeverWaitForEachOther) {
    write("0815;First\r\n");
    // Left to the stuck threads when they deadlock.
    auto* book = new Phonebook(file.c_str());
    book->load();
    EXPECT_FALSE(book->refresh());
    {
        auto held = book->guard();
        book->add("4711", "Named");
        ASSERT_TRUE(book->save());
    }

    write("0815;First\r\n4711;Named\r\n0900;Another program's\r\n");
    struct Done {
        std::atomic<bool> saved{false};
        std::atomic<bool> refreshed{false};
        std::atomic<bool> savedWell{false};
    };
    auto done = std::make_shared<Done>();
    std::thread([book, done] {
        auto held = book->guard();
        std::thread([book, done] {
            book->refresh();
            done->refreshed = true;
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        book->add("4712", "Named later");
        done->savedWell = book->save() == TRUE;
        done->saved = true;
    }).detach();
    for (int i = 0; i < 1000 && !(done->saved && done->refreshed); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(done->saved && done->refreshed) << "the save and the refresh deadlocked";
    EXPECT_TRUE(done->savedWell);
    EXPECT_EQ(read(), "0815;First\r\n4711;Named\r\n0900;Another program's\r\n4712;Named later\r\n");
    delete book;
}

// Programs that save one book at once (two imports, an import and the
// running monitor) each read what the other wrote under the lock beside the
// book: every entry of both is kept. The two are let go together once both
// have read the book and added their entries, so that their saves overlap.
TEST_F(PhonebookTest, TwoProgramsSavingAtOnceKeepEachOthersEntries) {
    constexpr int BOOK = 1000, EACH = 300, ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::string content;
        for (int i = 0; i < BOOK; ++i) {
            content += "0" + std::to_string(100000 + i) + ";Book " + std::to_string(i) + "\r\n";
        }
        write(content);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w] = fork();
            ASSERT_GE(writers[w], 0);
            if (writers[w] == 0) {
                Phonebook book(file.c_str());
                book.load();
                for (int i = 0; i < EACH; ++i) {
                    const std::string number = std::to_string(w + 1) + std::to_string(1000 + i);
                    book.add(number.c_str(), ("Import " + number).c_str());
                }
                char byte = 'r';
                char wait;
                const bool released =
                    ::write(ready[1], &byte, 1) == 1 && ::read(go[0], &wait, 1) == 1;
                _exit(released && book.save() ? 0 : 1);
            }
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        for (pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int* p : {ready, go}) {
            close(p[0]);
            close(p[1]);
        }
        Phonebook saved(file.c_str());
        saved.load();
        ASSERT_EQ(saved.count(), ULONG(BOOK + 2 * EACH));
        OString found;
        for (const char* number : {"0100000", "0100999", "11000", "11299", "21000", "21299"}) {
            EXPECT_TRUE(saved.lookUp(number, found)) << number;
        }
    }
}

// A save waits for another program's lock no longer than it was told, then
// fails and leaves the file alone; the next one, once the lock is gone,
// writes every name.
TEST_F(PhonebookTest, ASaveThatCannotHaveTheLockFailsAndSaysWhy) {
    write("0815;First\r\n");
    Phonebook book(file.c_str());
    book.load();
    book.setLockWait(200);
    book.add("4711", "Named");

    HFILE other = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen(lockFile().c_str(), &other, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    const FILELOCK whole{0, 1};
    ASSERT_EQ(DosSetFileLocks(other, nullptr, &whole, 0, 0), NO_ERROR);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(book.save());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(book.saveError(), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(book.unsaved(), 1u);
    EXPECT_EQ(read(), "0815;First\r\n");

    ASSERT_EQ(DosClose(other), NO_ERROR);
    ASSERT_TRUE(book.save());
    EXPECT_EQ(read(), "0815;First\r\n4711;Named\r\n");
}

TEST_F(PhonebookTest, AFailedSaveKeepsTheOldFile) {
    write("0815;Old entry\r\n");
    // A file size limit makes the writes themselves fail part way.
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        Phonebook book(file.c_str());
        book.load();
        for (int i = 0; i < 100; ++i) {
            book.add("4711", std::string(100, 'n').c_str());
        }
        _exit(book.save() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success";
    EXPECT_EQ(read(), "0815;Old entry\r\n");
    EXPECT_TRUE(leftovers().empty());

    // A directory where the file should be cannot be replaced.
    Phonebook intoDirectory(dir.c_str());
    intoDirectory.add("1", "x");
    EXPECT_FALSE(intoDirectory.save());
    Phonebook nowhere((dir / "missing" / "book").c_str());
    EXPECT_FALSE(nowhere.save());
    EXPECT_TRUE(leftovers().empty());
}

// A failed save leaves the names in memory and says why; the next save
// writes every one of them.
TEST_F(PhonebookTest, AFailedSaveSaysWhyAndTheNextOneWritesEveryName) {
    const fs::path folder = dir / "book";
    fs::create_directory(folder);
    std::ofstream(folder / "RINGTRAK.PBK", std::ios::binary) << "0815;Old entry\r\n";
    Phonebook book((folder / "RINGTRAK.PBK").c_str());
    book.load();
    EXPECT_EQ(book.unsaved(), 0u);
    EXPECT_EQ(book.saveError(), NO_ERROR);

    // The folder turns into a file, which modes cannot undo, root or not.
    fs::rename(folder, dir / "kept");
    std::ofstream(folder) << "not a folder";
    ASSERT_TRUE(book.add("4711", "Taxi"));
    EXPECT_FALSE(book.save());
    EXPECT_EQ(book.saveError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(book.add("1234", "Cab"));
    EXPECT_FALSE(book.save());
    EXPECT_EQ(book.unsaved(), 2u);

    fs::remove(folder);
    fs::rename(dir / "kept", folder);
    ASSERT_TRUE(book.save());
    EXPECT_EQ(book.saveError(), NO_ERROR);
    EXPECT_EQ(book.unsaved(), 0u);
    std::ifstream in(folder / "RINGTRAK.PBK", std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), "0815;Old entry\r\n4711;Taxi\r\n1234;Cab\r\n");
}

// An entry whose texts would come back as other entries never gets into the
// book, and a save never writes one.
TEST_F(PhonebookTest, AnEntryTheFileCannotHoldIsRefused) {
    struct Case {
        const char* what;
        const char* number;
        const char* description;
        bool fits;
        const char* kept = nullptr; // the description as the book keeps it, when not as given
    } cases[] = {
        {"a plain entry", "0815", "Pizza; the good one", true},
        {"a CR, at which no line ends", "\r", "a\rb\r", true, "a?b?"},
        {"a line feed in the number", "12\n34", "x", false},
        {"a separator in the number", "12;34", "x", false},
        {"a line feed in the description", "0815", "first\nsecond", false},
        {"a description ending in one", "0815", "x\n", false},
    };
    Phonebook book(file.c_str());
    Entries kept;
    for (const Case& c : cases) {
        EXPECT_EQ(book.add(c.number, c.description), c.fits ? TRUE : FALSE) << c.what;
        if (c.fits) {
            kept.emplace_back(c.number, c.kept ? c.kept : c.description);
        }
    }
    EXPECT_EQ(entries(book), kept);
    EXPECT_EQ(book.unsaved(), kept.size());
    ASSERT_TRUE(book.save());
    Phonebook again(file.c_str());
    again.load();
    EXPECT_EQ(entries(again), kept);

    // Changed in place, past the check: the file keeps the book it had.
    book.first()->description = "changed\nin place";
    EXPECT_FALSE(book.save());
    EXPECT_EQ(book.saveError(), ERROR_INVALID_PARAMETER);
    again.load();
    EXPECT_EQ(entries(again), kept);
}

// Killed with SIGKILL while it saves, a writer leaves its new file beside
// the book; the next load takes it away, once it is old enough to be
// certainly nobody's, and leaves alone what only looks like it.
TEST_F(PhonebookTest, WhatASaveKilledMidwayLeftIsRemovedByTheNextLoad) {
    std::string big;
    for (int i = 0; i < 20000; ++i) {
        big += std::to_string(i) + ";" + std::string(100, 'd') + "\r\n";
    }
    write(big);
    const fs::path lookAlike = dir / "RINGTRAK.PBK.1234567890.tmp";
    std::ofstream(lookAlike) << "not the book's";
    auto age = [](const fs::path& p) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24));
    };
    age(lookAlike);
    auto leftBehind = [&] {
        std::vector<fs::path> left;
        for (const fs::path& p : leftovers()) {
            if (p != lookAlike) {
                left.push_back(p);
            }
        }
        return left;
    };

    // A kill may land just after a rename, leaving nothing: then again.
    std::vector<fs::path> left;
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            Phonebook book(file.c_str());
            book.load();
            for (;;) {
                (void)book.save();
            }
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (leftBehind().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        left = leftBehind();
    }
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(read(), big) << "the book itself is whole";

    Phonebook young(file.c_str());
    young.load();
    EXPECT_EQ(leftBehind(), left) << "too young to be certainly stale";
    for (const fs::path& p : left) {
        age(p);
    }
    Phonebook next(file.c_str());
    next.load();
    EXPECT_EQ(next.count(), 20000u);
    EXPECT_EQ(leftovers(), std::vector<fs::path>{lookAlike});
}

TEST_F(PhonebookTest, SaveKeepsPermissionsAndWritesThroughALink) {
    write("1;a\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::path link = dir / "link.pbk";
    fs::create_symlink(file, link);
    Phonebook book(link.c_str());
    book.load();
    book.add("2", "b");
    ASSERT_TRUE(book.save());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(), "1;a\r\n2;b\r\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PhonebookTest, LookupsGoOnWhileTheMainThreadAddsAndSaves) {
    Phonebook book(file.c_str());
    book.add("0815", "First");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread monitor([&] {
        while (!done) {
            OString found;
            if (!book.lookUp("0815", found) || !(found == "First")) {
                ++wrong;
            }
            OString other;
            book.lookUp("9999", other);
        }
    });
    for (int i = 0; i < 200; ++i) {
        book.add(i % 2 ? "0815" : "9999", std::to_string(i).c_str());
        EXPECT_TRUE(book.save());
        auto hold = book.guard();
        EXPECT_EQ(book.count(), static_cast<ULONG>(i + 2));
        EXPECT_STREQ(book.elementAt(1)->number.getText(), "0815");
    }
    done = true;
    monitor.join();
    EXPECT_EQ(wrong, 0);
    Phonebook saved(file.c_str());
    saved.load();
    EXPECT_EQ(saved.count(), 201u);
}

// The list hands an insertion at either end to addFirst or addLast, which
// take the index's lock themselves: an insertion there must not hold it
// already. Run in a thread of its own so that a deadlock fails the test
// rather than hanging it.
TEST_F(PhonebookTest, InsertingAtEitherEndKeepsTheIndex) {
    // Left to the stuck thread when the insertion deadlocks.
    auto* book = new Phonebook(file.c_str());
    ASSERT_TRUE(book->add("0815", "Pizza"));
    auto inserted = std::make_shared<std::atomic<bool>>(false);
    std::thread([book, inserted] {
        book->insertAfterNode(book->lastNode(), new PhoneEntry("4711", "Taxi"));
        book->insertAfterNode(nullptr, new PhoneEntry("0301", "Office"));
        *inserted = true;
    }).detach();
    for (int i = 0; i < 1000 && !*inserted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(*inserted) << "the insertion deadlocked";
    EXPECT_EQ(entries(*book), (Entries{{"0301", "Office"}, {"0815", "Pizza"}, {"4711", "Taxi"}}));
    OString found;
    ASSERT_TRUE(book->lookUp("4711", found));
    EXPECT_STREQ(found.getText(), "Taxi");
    ASSERT_TRUE(book->lookUp("0301", found));
    EXPECT_STREQ(found.getText(), "Office");
    delete book;
}

// The phone book dialog's edits: an entry changed keeps its place, lookups
// follow the new number at once, and an edit or a deletion that a save could
// not write is still waiting for the next save.
TEST_F(PhonebookTest, ReplaceAndEraseChangeTheBookInPlace) {
    write("0815;Pizza\r\n4711;Taxi\r\n0301234567;Office\r\n");
    Phonebook book(file.c_str());
    book.load();
    const ULONG before = book.changes();

    ASSERT_TRUE(book.replace(book.elementAt(2), "4712", "Taxi new"));
    // The last entry too, which the list appends rather than inserts.
    ASSERT_TRUE(book.replace(book.elementAt(3), "0301234567", "Office"));
    EXPECT_EQ(entries(book),
              (Entries{{"0815", "Pizza"}, {"4712", "Taxi new"}, {"0301234567", "Office"}}));
    OString found;
    EXPECT_FALSE(book.lookUp("4711", found));
    ASSERT_TRUE(book.lookUp("4712", found));
    EXPECT_STREQ(found.getText(), "Taxi new");

    ASSERT_TRUE(book.erase(book.elementAt(1)));
    EXPECT_FALSE(book.lookUp("0815", found));
    EXPECT_EQ(entries(book), (Entries{{"4712", "Taxi new"}, {"0301234567", "Office"}}));
    EXPECT_GT(book.changes(), before);
    EXPECT_EQ(book.unsaved(), 3u);

    // Texts the file could not hold, and entries that are not in the book,
    // change nothing.
    PhoneEntry stranger("1", "x");
    EXPECT_FALSE(book.replace(book.elementAt(1), "47;12", "Taxi"));
    EXPECT_FALSE(book.replace(book.elementAt(1), "4712", "two\nlines"));
    EXPECT_FALSE(book.replace(&stranger, "2", "y"));
    EXPECT_FALSE(book.erase(&stranger));
    EXPECT_EQ(entries(book), (Entries{{"4712", "Taxi new"}, {"0301234567", "Office"}}));
    EXPECT_EQ(book.unsaved(), 3u);

    ASSERT_TRUE(book.save());
    EXPECT_EQ(book.unsaved(), 0u);
    EXPECT_EQ(read(), "4712;Taxi new\r\n0301234567;Office\r\n");
}

} // namespace
