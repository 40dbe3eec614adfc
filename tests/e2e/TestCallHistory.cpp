// The call history through the real program: calls rung are kept across a
// restart, the log's calls are read in at the first start, the Call history
// dialog shows them, and `ringtrak --history` prints them while the program
// runs.

#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <sys/wait.h>

namespace {

// Runs the program twice in one folder and checks that the calls of the first run come out the
// same way in the export and in the dialog of the second. history() starts the command-line tool
// on that folder while the program is up, and lines() and field() cut its output into rows and
// columns. The phonebook and the old log must be written before the first start, and calls are
// rung after registration. Both views list the newest call first, so the call read from the log
// comes last.
constexpr unsigned long CMD_CLOSE = 1006;
constexpr unsigned long CMD_CALL_HISTORY = 1020;
constexpr unsigned long HIST_LIST = 2001;
constexpr unsigned long HIST_PLACE = 2015;
constexpr const char* HISTORY_TITLE = "Call history";

// exitCode stays -1 when the command could not be started, and is -1 too when it did not exit
// normally.
struct HistoryRun {
    int exitCode = -1;
    std::string out;
};

// `ringtrak --history ARGS` in the program's folder, with its environment;
// standard error too when asked.
HistoryRun history(E2eProgram& program, const std::string& args, bool withErrors = false) {
    const std::string dir = program.dir();
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "/home' XDG_CONFIG_HOME='" +
                                dir + "/xdg' XDG_DATA_HOME='" + dir + "/xdg' '" +
                                program.path(program.besideProgram("ringtrak")) + "' --history " +
                                args + (withErrors ? " 2>&1" : " 2>/dev/null");
    HistoryRun run;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) {
            run.out.append(buffer, n);
        }
        const int status = pclose(p);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A newline at the end of the text adds no empty row, so the row count can be compared directly
// with the number of calls plus the header.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

// Field n (from 0) of a CSV row without quoted fields.
std::string field(const std::string& row, std::size_t n) {
    // For "a;b;;d" and n = 2, start goes 0, 2, 4; the next separator is at 4 too, so the field is
    // empty. A row with too few fields also gives "".
    std::size_t start = 0;
    for (; n > 0 && start != std::string::npos; --n) {
        start = row.find(';', start);
        start = start == std::string::npos ? start : start + 1;
    }
    // In the last field find gives npos, and the huge length that results is cut by substr to the
    // end of the row.
    return start == std::string::npos ? "" : row.substr(start, row.find(';', start) - start);
}

// Counted from 0, so the tenth column; it stays empty for a call that no hang-up has reached.
constexpr std::size_t ENDED = 9;

TEST(CallHistory, KeepsCallsAcrossARestartAndShowsThemWhileTheProgramRuns) {
    E2eProgram program;
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    program.writeFile("RINGTRAK.LOG", "Sat Jan  3 09:06:00 2026  0897654 calling Home\r\n");
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());

    for (const std::vector<std::string>& ring : std::vector<std::vector<std::string>>{
             {"ring", "0301234567", "--eaz", "3"}, {"ring", "0815"}, {"ring", "--eaz", "1"}}) {
        ASSERT_EQ(program.sim().sim(ring).exitCode, 0);
    }
    ASSERT_EQ(program.sim().sim({"hangup"}).exitCode, 0);

    // Stored by the writer after each line is shown: waited for, not assumed.
    HistoryRun csv;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        csv = history(program, "--csv");
        const auto rows = lines(csv.out);
        return rows.size() >= 5 && !field(rows[1], ENDED).empty();
    })) << csv.out;
    EXPECT_EQ(csv.exitCode, 0);
    auto rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 5u) << csv.out;
    EXPECT_EQ(rows[0].rfind("time;", 0), 0u);
    EXPECT_NE(rows[1].find(";Anonymous;anonymous;;;1;EAZ/MSN 1;"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(";0815;unknown;0815;;0;EAZ/MSN 0;"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find(";Office Berlin;known;0301234567;;3;EAZ/MSN 3;"), std::string::npos)
        << rows[3];
    EXPECT_EQ(rows[4].rfind("2026-01-03 09:06:00;", 0), 0u) << rows[4];
    EXPECT_NE(rows[4].find(";0897654;unknown;0897654;"), std::string::npos) << rows[4];
    // The line as its state names it, for the calls rung now; the one
    // imported from the log names none.
    constexpr std::size_t LINE = 8;
    for (std::size_t row = 1; row <= 3; ++row) {
        EXPECT_EQ(field(rows[row], LINE), "simulated line") << rows[row];
    }
    EXPECT_EQ(field(rows[4], LINE), "") << rows[4];
    // The hang-up reached the call it ended, and only that one.
    EXPECT_EQ(field(rows[2], ENDED), "") << rows[2];
    EXPECT_EQ(field(rows[3], ENDED), "") << rows[3];

    const HistoryRun range = history(program, "--since 2026-01-01 --until 2026-01-31");
    EXPECT_EQ(range.exitCode, 0);
    ASSERT_EQ(lines(range.out).size(), 1u) << range.out;
    EXPECT_NE(range.out.find("0897654"), std::string::npos);
    EXPECT_EQ(history(program, "--since yesterday").exitCode, 2);

    program.menu(CMD_CLOSE);
    ASSERT_EQ(program.waitForExit(), 0);

    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForRegistration());
    program.menu(CMD_CALL_HISTORY);
    const auto dialogs = program.waitForWindows(HISTORY_TITLE, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string dlg = std::to_string(dialogs[0]);
    const SimJson items = program.controlJson("items " + dlg + " " + std::to_string(HIST_LIST));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_NE(items[0].asString().find("Anonymous"), std::string::npos) << items[0].asString();
    EXPECT_NE(items[1].asString().find("0815"), std::string::npos) << items[1].asString();
    EXPECT_NE(items[2].asString().find("Office Berlin"), std::string::npos) << items[2].asString();
    EXPECT_NE(items[2].asString().find("3 EAZ/MSN 3"), std::string::npos) << items[2].asString();
    EXPECT_EQ(items[3].asString().rfind("2026-01-03 09:06:00", 0), 0u) << items[3].asString();
    EXPECT_EQ(program.control("text " + dlg + " " + std::to_string(HIST_PLACE)),
              "\"Calls 1 to 4 of 4\"");

    // Said once, at the first start, and never written into the log.
    const std::string err = program.readFile("stderr.txt").value_or("");
    const std::string imported = "ringtrak: Call history: 1 call imported from the log\n";
    const size_t at = err.find(imported);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(imported, at + 1), std::string::npos) << "said twice: " << err;
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.logLines().size(), 1u + 2u + 3u + 2u)
        << "the old call, two starts with their line's state, three calls";
}

// What became of each call reaches the history: missed, answered elsewhere,
// answered on an extension, and a call the line never ended, which the
// program's stop ends "unknown". A second end of a call, and one for a call
// never rung, change nothing.
TEST(CallHistory, EachCallsOutcomeIsStored) {
    E2eProgram program;
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    auto sim = [&](const std::vector<std::string>& args) {
        const auto run = program.sim().sim(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.out;
        return run.out;
    };
    const std::string missed = sim({"ring", "0301111"});
    sim({"hangup"});
    sim({"ring", "0302222"});
    sim({"hangup", "--answered-elsewhere"});
    sim({"ring", "0303333"});
    sim({"answer", "--extension", "21"});
    sim({"hangup"});
    sim({"ring", "0304444"});
    const unsigned long plci = std::stoul(missed, nullptr, 0);
    sim({"hangup", std::to_string(plci), "--answered-elsewhere"});
    sim({"hangup", "0x7777", "--answered-elsewhere"});

    constexpr std::size_t OUTCOME = 11, RING = 12, TALK = 13, BY = 14, BLOCKED = 15;
    // The three ended calls, before the program stops.
    HistoryRun csv;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        csv = history(program, "--csv");
        const auto rows = lines(csv.out);
        return rows.size() == 5 && field(rows[2], OUTCOME) == "answered";
    })) << csv.out;
    EXPECT_EQ(field(lines(csv.out)[1], OUTCOME), "") << "still ringing";
    program.menu(CMD_CLOSE);
    ASSERT_EQ(program.waitForExit(), 0);

    csv = history(program, "--csv");
    EXPECT_EQ(csv.exitCode, 0);
    const auto rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 5u) << csv.out;
    EXPECT_EQ(rows[0].substr(rows[0].find(";outcome;")),
              ";outcome;ring_seconds;talk_seconds;answered_by;blocked");
    struct Expected {
        const char* number;
        const char* outcome;
        const char* answeredBy;
    } expected[] = {
        {"0304444", "unknown", ""},
        {"0303333", "answered", "21"},
        {"0302222", "answered", ""},
        {"0301111", "missed", ""},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::string& row = rows[i + 1];
        EXPECT_EQ(field(row, 4), expected[i].number) << row;
        EXPECT_EQ(field(row, OUTCOME), expected[i].outcome) << row;
        EXPECT_EQ(field(row, BY), expected[i].answeredBy) << row;
        EXPECT_EQ(field(row, BLOCKED), "0") << row;
        EXPECT_FALSE(field(row, ENDED).empty()) << row;
        // Each rang for a moment, a few seconds at most on a busy machine.
        const std::string rang = field(row, RING);
        ASSERT_FALSE(rang.empty()) << row;
        EXPECT_LT(std::stod(rang), 60.0) << row;
    }
    // The line said how long extension 21 talked; nobody talked the others.
    EXPECT_FALSE(field(rows[2], TALK).empty()) << rows[2];
    EXPECT_EQ(field(rows[4], TALK), "") << rows[4];

    const HistoryRun listing = history(program, "--missed");
    EXPECT_EQ(listing.exitCode, 0);
    const auto shown = lines(listing.out);
    ASSERT_EQ(shown.size(), 1u) << listing.out;
    EXPECT_NE(shown[0].find("0301111"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("  missed, rang "), std::string::npos) << shown[0];
    EXPECT_NE(history(program, "").out.find("  answered by 21 after "), std::string::npos);
    EXPECT_EQ(history(program, "--blocked").out, "");
    EXPECT_EQ(history(program, "--missed --blocked").exitCode, 2);
}

// The search finds a caller by the name the phone book gives the number
// now, by the number and by the alias called; a history whose pages are
// overwritten is an error with its reason, not an empty list.
TEST(CallHistory, SearchFindsNamedNumbersAndADamagedHistoryIsAnError) {
    E2eProgram program;
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n");
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    ASSERT_EQ(program.sim().sim({"ring", "0815", "--eaz", "2"}).exitCode, 0);
    ASSERT_EQ(program.sim().sim({"ring", "0301234567", "--eaz", "3"}).exitCode, 0);
    ASSERT_TRUE(E2eProgram::waitUntil([&] { return lines(history(program, "").out).size() == 2; }));
    program.writeFile("RINGTRAK.PBK", "0301234567;Office Berlin\r\n0815;Uncle Bob\r\n");

    struct Case {
        const char* args;
        std::vector<std::string> numbers;
    } cases[] = {
        {"--search bob", {"0815"}},
        {"--search 'UNCLE B' --csv", {"0815"}},
        {"--search 0815", {"0815"}},
        {"--search berlin", {"0301234567"}},
        {"--search 'EAZ/MSN 3'", {"0301234567"}},
        {"--search nobody", {}},
    };
    for (const Case& c : cases) {
        const HistoryRun run = history(program, c.args);
        EXPECT_EQ(run.exitCode, 0) << c.args;
        auto rows = lines(run.out);
        if (std::string(c.args).find("--csv") != std::string::npos && !rows.empty()) {
            rows.erase(rows.begin());
        }
        ASSERT_EQ(rows.size(), c.numbers.size()) << c.args << "\n" << run.out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NE(rows[i].find(c.numbers[i]), std::string::npos) << c.args << ": " << rows[i];
        }
    }
    EXPECT_EQ(history(program, "--search").exitCode, 2);
    program.menu(CMD_CLOSE);
    ASSERT_EQ(program.waitForExit(), 0);

    // Every page after the first (the schema's) overwritten.
    const auto kept = program.readFile("ringtrak.db");
    ASSERT_TRUE(kept && kept->size() > 8192);
    program.writeFile("ringtrak.db", kept->substr(0, 4096) + std::string(kept->size() - 4096, 'Z'));
    for (const char* args : {"", "--csv", "--search bob"}) {
        const HistoryRun run = history(program, args, true);
        EXPECT_EQ(run.exitCode, 1) << args << "\n" << run.out;
        EXPECT_NE(run.out.find("ringtrak: the call history in "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("cannot be read"), std::string::npos) << run.out;
    }
}

} // namespace
