// Address books read where they live, through the real program: a caller
// known only to a vCard folder named on the call line, `ringtrak --contacts`
// alone and while RingTrak runs (which takes a new source in and answers a
// sync), and a source that fails named with its reason.

#include "tests/support/E2eProgram.h"
#include "tests/support/RadicaleServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Exercises the contacts commands, as runs of their own and beside a running program, against
// vCard folders and address book servers. Source n lives in the settings as SOURCEn, with
// PASSWORDn where it needs one, and the tests follow it from there through sync and cache to the
// name on the call line. Exit code 0 means done, 1 that the request was refused or a source
// failed, and 2 that the command could not be used as given. Calls are found by their position in
// the log, which starts at index 2 after the two start lines.
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_LAST_CALLS = 1009;
constexpr unsigned long LAST_LIST = 401;
constexpr unsigned long LAST_DETAILS = 405;
// Nothing listens on port 1 of the loopback address.
constexpr const char* DEAD_SERVER = "http://127.0.0.1:1/addressbooks/anna/family/";

// Builds the smallest card the tests need, one name and one number, with the CRLF line ends that
// vCard asks for.
std::string card(const std::string& name, const std::string& number) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL;TYPE=CELL:" + number +
           "\r\nEND:VCARD\r\n";
}

// Lays out the same files for each test but sets up no source; a test adds sources by command or
// writes them into the settings.
class ContactsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // Portable, also for the runs without the program: the settings
        // and the caches stay in the test's folder.
        program.writeSettings({});
        program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
        std::filesystem::create_directories(program.path("cards"));
        // This folder stays outside the sources until a test adds it, so its caller is at first
        // known by number only.
        std::filesystem::create_directories(program.path("more"));
        program.writeFile("cards/erika.vcf", card("Erika Muster", "0305551110"));
        // The file's entry wins over the folder's.
        program.writeFile("cards/office.vcf", card("Someone Else", "0301234567"));
        program.writeFile("more/max.vcf", card("Max Mustermann", "0897776665"));
    }
    // Several tests use only short runs or close the program themselves, so there may be nothing
    // left to end.
    void TearDown() override {
        if (program.running()) {
            program.menu(CMD_CLOSE);
            EXPECT_EQ(program.waitForExit(), 0);
        }
    }
    // Runs the program once more with --contacts in front, so {"sync"} becomes "--contacts sync".
    // Commands that need a password go through runAgainWithInput instead.
    E2eRun contacts(std::vector<std::string> args) {
        args.insert(args.begin(), "--contacts");
        return program.runAgain(args);
    }
    // Waits for both start lines as well as the registration, so that the first call is sure to
    // land at index 2.
    void startAndWaitForTheLine() {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.waitForRegistration());
        ASSERT_EQ(program.waitForLogLines(2).size(), 2u);
    }
    // Rings and returns the call's line in the log, without its stamp.
    std::string ring(const std::string& number, size_t index) {
        SimRun run = program.sim().sim({"ring", number, "--eaz", "1"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> lines = program.waitForLogLines(index + 1);
        // If the line never came, the empty string fails the caller's comparison instead of
        // reading past the end.
        return lines.size() > index ? e2eUnstamped(lines[index]) : std::string();
    }

    E2eProgram program;
};

TEST_F(ContactsE2e, TheCommandAloneAddsListsSyncsAndRemovesSources) {
    E2eRun run = contacts({"add", "cards", "--name", "Cards"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "added 1  Cards  " + program.path("cards") + "\n");

    // The same folder spelled differently, as a full path with a slash at the end, must still be
    // recognised as source 1.
    run = contacts({"add", program.path("cards") + "/"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("is source 1 (Cards) already"), std::string::npos)
        << run.standardError;
    run = contacts({"add", "no-such-folder"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("is not a folder"), std::string::npos) << run.standardError;
    run = contacts({"add", DEAD_SERVER, "--user", "anna"});
    EXPECT_EQ(run.exitCode, 2) << "no password on standard input";
    run =
        program.runAgainWithInput({"--contacts", "add", DEAD_SERVER, "--user", "anna"}, "secret\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("nothing was added"), std::string::npos) << run.standardError;
    // The password must not turn up in the message about the failed attempt.
    EXPECT_EQ(run.standardError.find("secret"), std::string::npos);
    for (const char* bad : {"frobnicate", ""}) {
        EXPECT_EQ(contacts({bad}).exitCode, 2) << bad;
    }
    // A malformed number is a usage error, 2, while a proper number that no source has gives 1, as
    // the second removal below shows.
    EXPECT_EQ(contacts({"remove", "x1"}).exitCode, 2);

    run = contacts({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardOutput.find("1  Cards  " + program.path("cards") + "  synced "),
              std::string::npos)
        << run.standardOutput;
    // Both cards count, also the one whose number the phone book file names differently.
    EXPECT_NE(run.standardOutput.find("2 contacts"), std::string::npos) << run.standardOutput;

    // A server that cannot be reached, as a person would add it by hand.
    auto settings = program.settings();
    // The fields are kind, address, user, name and CA file; the last is left empty here.
    settings[{"CONTACTS", "SOURCE2"}] = std::string("carddav|") + DEAD_SERVER + "|anna|Family|";
    settings[{"CONTACTS", "PASSWORD2"}] = "secret";
    program.writeSettings(settings);
    run = contacts({"sync"});
    // One failing source is enough for exit code 1, and only that source may be named in the error
    // output.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("source 2 (Family, " + std::string(DEAD_SERVER) +
                                     ") did not sync: unreachable"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(run.standardError.find("secret"), std::string::npos);
    EXPECT_EQ(run.standardError.find("source 1"), std::string::npos) << run.standardError;

    run = contacts({"list"});
    // Listing reports the state left by the last sync, so an unreachable source does not make the
    // command fail.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.standardOutput.find("1  Cards  "), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("2  Family  " + std::string(DEAD_SERVER) + "  unreachable"),
              std::string::npos)
        << run.standardOutput;

    const auto cacheFiles = [&] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& f :
             std::filesystem::directory_iterator(program.path("contacts"))) {
            ++n;
        }
        return n;
    };
    // The unreachable source has a cache file too, so there are two files for two sources.
    ASSERT_EQ(cacheFiles(), 2u);
    run = contacts({"remove", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "removed 2  Family  " + std::string(DEAD_SERVER) + "\n");
    EXPECT_EQ(cacheFiles(), 1u) << "its cache goes with it";
    EXPECT_EQ(contacts({"remove", "2"}).exitCode, 1);
    // The password has to go together with its source, while source 1 keeps its number.
    EXPECT_FALSE(program.setting("CONTACTS", "SOURCE2"));
    EXPECT_FALSE(program.setting("CONTACTS", "PASSWORD2"));
    EXPECT_TRUE(program.setting("CONTACTS", "SOURCE1"));
}

// The HTTP and XML libraries are mapped once a server is asked and its
// answer read: a program whose address books are folders never maps them.
TEST_F(ContactsE2e, AProgramWithoutAServerMapsNoHttpOrXmlLibrary) {
    program.writeSettings(
        {{{"CONTACTS", "SOURCE1"}, "folder|" + program.path("cards") + "|Cards"}});
    startAndWaitForTheLine();
    // The call comes first on purpose: only when the folder's card has named a caller does the
    // absence of the libraries say anything.
    EXPECT_EQ(ring("0305551110", 2), "Erika Muster calling EAZ/MSN 1");
    // On Linux this file lists what is mapped into the process, with the path of each library.
    std::ifstream maps("/proc/" + std::to_string(program.processId()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libcurl", "libxml2"}) {
            EXPECT_EQ(line.find(library), std::string::npos) << line;
        }
    }
}

TEST_F(ContactsE2e, ARunningProgramNamesCallersFromItsSourcesAndTakesANewOneIn) {
    // The gap between 1 and 4 shows how a new number is chosen: the source added later becomes 5,
    // one above the highest, not 2.
    program.writeSettings(
        {{{"CONTACTS", "SOURCE1"}, "folder|" + program.path("cards") + "|Cards"},
         {{"CONTACTS", "SOURCE4"}, std::string("carddav|") + DEAD_SERVER + "|anna|Family|"},
         {{"CONTACTS", "PASSWORD4"}, "secret"}});
    startAndWaitForTheLine();
    EXPECT_EQ(ring("0305551110", 2), "Erika Muster calling EAZ/MSN 1");
    EXPECT_EQ(ring("0301234567", 3), "Office Berlin calling EAZ/MSN 1") << "the file wins";
    EXPECT_EQ(ring("0897776665", 4), "0897776665 calling EAZ/MSN 1");

    // The details say which address book named the caller.
    program.menu(CMD_LAST_CALLS);
    std::vector<unsigned long> found = program.waitForWindows("Last calls", 1);
    ASSERT_EQ(found.size(), 1u);
    const std::string dialog = std::to_string(found[0]);
    // Opens a row's details and polls until they name a caller. The last text read is returned
    // even when the wait runs out, so the comparison shows what was there instead.
    const auto details = [&](int row) {
        program.control("dblclick " + dialog + " " + std::to_string(LAST_LIST) + " " +
                        std::to_string(row));
        std::string shown;
        E2eProgram::waitUntil([&] {
            shown = program.control("text " + dialog + " " + std::to_string(LAST_DETAILS));
            return shown.find("called from") != std::string::npos;
        });
        return shown;
    };
    EXPECT_EQ(details(0),
              "\"Erika Muster called from 0305551110: ringing; named by the address book Cards\"");
    // A caller named by the phone book file gets no address book in the details.
    EXPECT_EQ(details(1), "\"Office Berlin called from 0301234567: ringing\"");

    // Through the running program, which keeps the settings file.
    E2eRun run = contacts({"add", "more", "--name", "More"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "added 5  More  " + program.path("more") + "\n");
    // Read while the program still runs, so the new source has to be in the file already, not only
    // after the program ends.
    EXPECT_EQ(program.setting("CONTACTS", "SOURCE5").value_or(""),
              "folder|" + program.path("more") + "|More");
    EXPECT_TRUE(E2eProgram::waitUntil(
        [&] {
            return contacts({"list"}).standardOutput.find("5  More  " + program.path("more") +
                                                          "  synced") != std::string::npos;
        },
        10000))
        << "a new source is synced within a few seconds";
    // Two start lines and three calls precede this one, hence index 5.
    EXPECT_EQ(ring("0897776665", 5), "Max Mustermann calling EAZ/MSN 1");

    // A card changed in its folder names the caller anew; one removed no
    // longer names anyone. The program follows the folder by itself.
    program.writeFile("more/max.vcf", card("Max Changed", "0897776665"));
    EXPECT_TRUE(E2eProgram::waitUntil(
        [&] {
            // Each try rings again, as a call already logged keeps its old name. The index is the
            // current number of lines, so with 6 lines logged the try waits for a seventh and
            // reads that one.
            return ring("0897776665", program.logLines().size()) == "Max Changed calling EAZ/MSN 1";
        },
        10000));
    std::filesystem::remove(program.path("more/max.vcf"));
    EXPECT_TRUE(E2eProgram::waitUntil(
        [&] {
            return ring("0897776665", program.logLines().size()) == "0897776665 calling EAZ/MSN 1";
        },
        10000));

    // The running program syncs, and says which source failed.
    run = contacts({"sync"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("source 4 (Family"), std::string::npos) << run.standardError;
    // The failure of source 4 must not keep the others from being synced and reported.
    EXPECT_NE(run.standardOutput.find("1  Cards  "), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("5  More  "), std::string::npos) << run.standardOutput;

    run = contacts({"remove", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_FALSE(program.setting("CONTACTS", "PASSWORD4"));
    run = contacts({"sync"});
    // With source 4 gone the same command succeeds, so that source alone caused the failure
    // before.
    EXPECT_EQ(run.exitCode, 0) << run.standardError;

    // What the running program wrote stays when it ends.
    program.menu(CMD_CLOSE);
    // Closing here lets the settings be checked as the ended program left them; TearDown then
    // finds nothing running.
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(program.setting("CONTACTS", "SOURCE5"));
    EXPECT_FALSE(program.setting("CONTACTS", "SOURCE4"));
}

TEST_F(ContactsE2e, AServersAddressBooksAreFoundWithThePasswordOnStandardInput) {
    RadicaleServer server;
    if (!server.ok()) {
        // Where the server cannot be run the test is skipped with the reason, not failed.
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("family", "Family"));
    ASSERT_TRUE(server.makeBook("work", "Work"));
    // Neither the phone book nor the card folders hold these two numbers, so the names can come
    // only from the server.
    ASSERT_TRUE(
        server.put("family", "ada.vcf", RadicaleServer::card("ada", "Ada Server", "0401112223")));
    ASSERT_TRUE(
        server.put("work", "bob.vcf", RadicaleServer::card("bob", "Bob Office", "0402223334")));
    const std::string user = server.account().user;

    E2eRun run =
        program.runAgainWithInput({"--contacts", "add", server.url(), "--user", user}, "wrong\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("wrong user name or password; nothing was added"),
              std::string::npos)
        << run.standardError;
    EXPECT_FALSE(program.setting("CONTACTS", "SOURCE1"));

    run = program.runAgainWithInput(
        {"--contacts", "add", server.url(), "--user", user, "--book", "Nope"},
        server.account().password + "\n");
    EXPECT_EQ(run.exitCode, 1);
    // An unknown book is answered with the addresses of those that exist, so the user can pick
    // one.
    EXPECT_NE(run.standardError.find(server.bookUrl("work")), std::string::npos)
        << "the books there are named: " << run.standardError;

    run = program.runAgainWithInput(
        {"--contacts", "add", server.url(), "--user", user, "--book", "family"},
        server.account().password + "\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "added 1  Family  " + server.bookUrl("family") + "\n");
    // The input ended in CR LF, and neither character may become part of the stored password.
    EXPECT_EQ(program.setting("CONTACTS", "PASSWORD1").value_or(""), server.account().password);

    // Every book found becomes a source of its own; one known already is not
    // added twice.
    run = program.runAgainWithInput({"--contacts", "add", server.url(), "--user", user},
                                    server.account().password + "\n");
    // Without --book both books are found, and the known one refuses the whole request: work is
    // not taken in either, since the next command can still add it as source 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("is source 1 (Family) already"), std::string::npos)
        << run.standardError;
    run = program.runAgainWithInput(
        {"--contacts", "add", server.url(), "--user", user, "--book", "work", "--name", "Office"},
        server.account().password + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "added 2  Office  " + server.bookUrl("work") + "\n");

    // This sync fills the caches that the started program falls back on once the server is
    // stopped.
    run = contacts({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    run = contacts({"list"});
    EXPECT_NE(run.standardOutput.find("1  Family  " + server.bookUrl("family") + "  synced"),
              std::string::npos)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("2  Office  " + server.bookUrl("work") + "  synced"),
              std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find(server.account().password), std::string::npos);

    // A caller known only to the server is named on the call line, also
    // while the server is away (from the cache).
    startAndWaitForTheLine();
    EXPECT_EQ(ring("0401112223", 2), "Ada Server calling EAZ/MSN 1");
    server.stop();
    // This caller has not rung before, so the name cannot be left over from an earlier call.
    EXPECT_EQ(ring("0402223334", 3), "Bob Office calling EAZ/MSN 1");
    run = contacts({"sync"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("source 1 (Family, " + server.bookUrl("family") +
                                     ") did not sync: unreachable"),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("source 2 (Office"), std::string::npos) << run.standardError;
}

TEST_F(ContactsE2e, AServersCertificateIsCheckedAgainstTheCaFileGiven) {
    RadicaleServer server({.tls = true});
    if (!server.ok()) {
        GTEST_SKIP() << server.why();
    }
    ASSERT_TRUE(server.makeBook("family", "Family"));
    const std::string password = server.account().password + "\n";
    // Kept unchanged as the common part of the three attempts: no CA file, a CA that did not sign
    // the certificate, and the right one.
    const std::vector<std::string> add{"--contacts", "add", server.url(), "--user",
                                       server.account().user};
    E2eRun run = program.runAgainWithInput(add, password);
    EXPECT_EQ(run.exitCode, 1) << "the system's CAs did not sign it";
    EXPECT_NE(run.standardError.find("certificate not trusted"), std::string::npos)
        << run.standardError;
    std::vector<std::string> withCa = add;
    withCa.insert(withCa.end(), {"--cafile", server.strangerCaFile()});
    run = program.runAgainWithInput(withCa, password);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardError.find("certificate not trusted"), std::string::npos)
        << run.standardError;
    // Neither refused attempt may leave a source behind, which is why the accepted one below gets
    // number 1.
    EXPECT_FALSE(program.setting("CONTACTS", "SOURCE1"));

    // The last element is the value of --cafile, so only the file is exchanged.
    withCa.back() = server.caFile();
    run = program.runAgainWithInput(withCa, password);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(program.setting("CONTACTS", "SOURCE1").value_or(""),
              "carddav|" + server.bookUrl("family") + "|" + server.account().user + "|Family|" +
                  server.caFile());
    // This run is given no CA file, so it can succeed only with the path stored in the source's
    // last field.
    run = contacts({"sync"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
}

} // namespace
