// The user's own command: it gets the call's fields in its environment and
// the call's JSON on standard input, a number is data and never shell, and
// a command that hangs, floods its output, does not exist or comes too
// often costs the program nothing but a message.

#include "calls/CommandSink.h"
#include "publish/CallMessage.h"
#include "tests/support/SaidLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What the sink said through its problems.
class Heard : public SaidLines {
public:
    // Built on the base's sink, which is complete by then because bases are constructed before
    // members.
    Problems problems{sink()};
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("command-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The stream is a temporary, closed at the end of its statement, so the script is whole on
    // disk before it is made executable and run. Inside the scripts `$0` is this path, so "$0.out"
    // lands beside the script in `dir`.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = (dir / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // An absolute name replaces `dir` in `dir / name`; the test of the hanging command relies on
    // that to read from /proc. A missing file gives an empty string.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // "NAME" -> value of the RINGTRAK_ variables env -0 wrote.
    std::map<std::string, std::string> variables(const std::string& name) {
        std::map<std::string, std::string> out;
        std::stringstream all(read(name));
        std::string entry;
        // Entries end in NUL, so a value may hold line breaks and stay whole.
        while (std::getline(all, entry, '\0')) {
            if (entry.rfind("RINGTRAK_", 0) == 0) {
                const size_t equals = entry.find('=');
                // 9 is the length of "RINGTRAK_". For "RINGTRAK_SLOT=3" the first `=` is at 13,
                // which gives the name "SLOT" and the value "3". Later equals signs stay in the
                // value.
                out[entry.substr(9, equals - 9)] = entry.substr(equals + 1);
            }
        }
        return out;
    }

    // Digits, number and caller text all start out the same; a test that must tell them apart sets
    // its own.
    static std::shared_ptr<CallReport> call(const std::string& number, int plci) {
        auto report = std::make_shared<CallReport>();
        report->digits = report->number = number;
        report->callerText = number;
        report->slot = 3;
        report->alias = "Office";
        report->lineName = "simulated";
        report->plci = plci;
        // Seconds since 1970 in UTC and the offset from UTC in seconds: 09:05:03 UTC plus 7200 is
        // the 11:05:03+02:00 expected in the JSON.
        report->time = {867834303, 7200};
        return report;
    }

    AlertSettings::Alerts alerts;
    CommandSink::Settings settings() {
        // Returns a copy of `alerts` as it is at the moment of asking, so a test can change the
        // command after the sink was made. The lambda holds `this`, so the sink must not outlive
        // the fixture.
        return [this] { return alerts; };
    }

    std::filesystem::path dir;
    Heard heard;
};

TEST_F(CommandTest, ItGetsTheCallsFieldsAndItsJsonAndANumberIsDataOnly) {
    // The ring's and the end's runs may overlap: each writes files of its own.
    const std::string recorder = script("rec ord.sh", "n=$RINGTRAK_EVENT\n"
                                                      "env -0 > \"$0.env.$n\"\n"
                                                      "cat > \"$0.in.$n\"\n"
                                                      "printf '%s\\n' \"$@\" > \"$0.args.$n\"\n");
    // The program's name holds a blank, an argument a quote and a backslash.
    alerts.command = "\"" + recorder + "\" \"one \\\"two\\\" \\\\three\" four";
    CommandSink sink(settings(), heard.problems, RINGTRAK_TEST_COMMAND_RUNNER);

    // Shell characters in the number reach the command as they are, and
    // nothing runs them.
    const std::string number = "0301$(touch pwned)`touch pwned2`;touch pwned3|'\"*";
    auto ring = call(number, 7);
    ring->e164 = "+49301234";
    // Differs from the number, so that NUMBER and CALLER cannot be mixed up unnoticed.
    ring->callerText = "Office Berlin";
    sink.callRang(*ring);
    CallEnd end;
    end.plci = 7;
    end.time = {867834333, 7200};
    end.outcome = CallOutcome::ANSWERED;
    end.ringSeconds = 4.5;
    end.talkSeconds = 25;
    end.answeredBy = "Kitchen";
    // The end carries the report of its ring, from which NUMBER in the end's environment can be
    // filled: CallEnd is given no number here.
    end.call = ring;
    sink.callEnded(end);
    // Both runs go on outside this thread; their files are complete only after settle.
    sink.settle();

    EXPECT_TRUE(heard.all().empty()) << heard.all().front();
    // The script prints one argument per line, so two lines mean two arguments. Within the double
    // quotes `\"` became a quote and `\\` a single backslash, and the blanks there did not split
    // the word.
    EXPECT_EQ(read("rec ord.sh.args.ring"), "one \"two\" \\three\nfour\n");
    std::map<std::string, std::string> atRing = variables("rec ord.sh.env.ring");
    EXPECT_EQ(atRing["EVENT"], "ring");
    EXPECT_EQ(atRing["NUMBER"], number);
    EXPECT_EQ(atRing["E164"], "+49301234");
    EXPECT_EQ(atRing["CALLER"], "Office Berlin");
    EXPECT_EQ(atRing["SLOT"], "3");
    EXPECT_EQ(atRing["ALIAS"], "Office");
    EXPECT_EQ(atRing["LINE"], "simulated");
    // Asked with count, because operator[] would give an empty string for a variable that is
    // missing as well as for one set to nothing.
    EXPECT_EQ(atRing.count("OUTCOME"), 0u);
    std::optional<PublishedCall> json = CallMessage::parseCall(read("rec ord.sh.in.ring").data(),
                                                               read("rec ord.sh.in.ring").size());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->number, number);
    EXPECT_EQ(json->caller.value_or(""), "Office Berlin");
    EXPECT_EQ(json->time, "1997-07-02T11:05:03+02:00");

    std::map<std::string, std::string> atEnd = variables("rec ord.sh.env.end");
    EXPECT_EQ(atEnd["EVENT"], "end");
    EXPECT_EQ(atEnd["NUMBER"], number);
    EXPECT_EQ(atEnd["OUTCOME"], "answered");
    EXPECT_EQ(atEnd["ANSWERED_BY"], "Kitchen");
    // The talk time is held as a floating point number but must come out without decimals.
    EXPECT_EQ(atEnd["TALK_SECONDS"], "25");
    const std::string endJson = read("rec ord.sh.in.end");
    std::optional<PublishedHangUp> hangUp =
        CallMessage::parseHangUp(endJson.data(), endJson.size());
    ASSERT_TRUE(hangUp);
    EXPECT_EQ(hangUp->id, json->id) << "the end names the ring it ends";
    ASSERT_TRUE(hangUp->outcome);
    EXPECT_EQ(hangUp->outcome->kind, HangUpOutcome::Kind::Answered);

    // A `touch` that did run would leave its file in the working directory of the process that ran
    // it, so both this program's and the test's own directory are searched.
    for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(std::filesystem::exists(planted)) << planted;
        EXPECT_FALSE(std::filesystem::exists(dir / planted)) << planted;
    }
}

TEST_F(CommandTest, ABlockedCallOrNoCommandRunsNothing) {
    const std::string recorder = script("rec.sh", "echo ran >> \"$0.out\"\n");
    CommandSink sink(settings(), heard.problems, RINGTRAK_TEST_COMMAND_RUNNER);
    sink.callRang(*call("0301234567", 1));
    // Finishes the call made without a command before one is set, so the two halves of the test
    // cannot mix.
    sink.settle();
    alerts.command = recorder;
    auto blocked = call("0309999", 2);
    blocked->blocked = true;
    sink.callRang(*blocked);
    CallEnd end;
    end.plci = 2;
    // The end itself has no mark of its own set here; that it belongs to a blocked call is known
    // from this report.
    end.call = blocked;
    sink.callEnded(end);
    sink.settle();
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.sh.out"));
}

TEST_F(CommandTest, FailuresAreSaidWithTheExitStatusAndTheFirstLineOfStandardError) {
    struct Case {
        const char* name;
        std::string command;
        // In seconds. The flooding script gets more because it has to push 30 MB through each
        // output. If the runner stopped reading, the script would block on a full pipe and end by
        // timeout, not with the expected exit status 1.
        int timeout;
        const char* said;
    } cases[] = {
        {"exit status", script("fails.sh", "echo 'no such lamp' >&2; echo more >&2; exit 3\n"), 10,
         "failed with exit status 3: no such lamp"},
        {"missing", (dir / "no-such-program").string(), 10,
         "could not be started: No such file or directory"},
        {"missing in PATH", "ringtrak-no-such-program-anywhere", 10,
         "could not be started: No such file or directory"},
        // Megabytes on both outputs: read and thrown away, the first line
        // said cut short.
        {"floods",
         script("floods.sh", "yes 'out out out' | head -c 30000000\n"
                             "yes 'a complaint that goes on' | head -c 30000000 >&2\n"
                             "exit 1\n"),
         60, "failed with exit status 1: a complaint that goes on"},
        {"open quote", "\"" + script("never.sh", "touch \"$0.ran\"\n"), 10,
         "is not run: a double quote is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.command = c.command;
        alerts.commandTimeout = c.timeout;
        {
            // Lives for one case and is gone before the lines are counted, so anything said while
            // it ends counts as well.
            CommandSink sink(settings(), heard.problems, RINGTRAK_TEST_COMMAND_RUNNER);
            sink.callRang(*call("0301234567", 1));
            sink.settle();
        }
        // Exactly one line per failure, and an ASSERT because back() on an empty list is
        // undefined.
        ASSERT_EQ(heard.all().size(), 1u);
        const std::string said = heard.all().back();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_LT(said.size(), 400u) << "the first line is kept short";
        // `heard` is shared by all cases; without this the next one would count this one's line
        // too.
        heard.clear();
    }
    // A command line with an open quote must be refused as a whole, not run as far as it could be
    // read.
    EXPECT_FALSE(std::filesystem::exists(dir / "never.sh.ran"));
}

TEST_F(CommandTest, ACommandThatHangsIsEndedWithWhatItStartedAtItsTime) {
    // It leaves a child behind in its group, and ignores the polite signal.
    alerts.command = script("hangs.sh", "trap '' TERM\n"
                                        "sleep 300 & echo $! > \"$0.child\"\n"
                                        "while :; do sleep 1; done\n");
    // The script never ends by itself, and an ignored TERM is inherited by the `sleep` it starts,
    // so only a KILL sent to the whole group ends both.
    alerts.commandTimeout = 1;
    const auto started = std::chrono::steady_clock::now();
    CommandSink sink(settings(), heard.problems, RINGTRAK_TEST_COMMAND_RUNNER);
    sink.callRang(*call("0301234567", 1));
    sink.settle();
    const auto took = std::chrono::steady_clock::now() - started;
    // Not before its second is over, and far sooner than the 300 s of the child, so settle did not
    // simply wait for that.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 20s);
    ASSERT_EQ(heard.all().size(), 1u);
    EXPECT_NE(heard.all()[0].find("was ended after 1 s"), std::string::npos) << heard.all()[0];
    const pid_t child = std::stoi(read("hangs.sh.child"));
    // Killed with its group; reaped by init, which may take a moment.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        // Signal 0 sends nothing and only asks whether the process exists. It still succeeds for a
        // zombie, hence the look at the state in /proc. 200 rounds of 50 ms allow about 10 s.
        gone = kill(child, 0) != 0 ||
               read("/proc/" + std::to_string(child) + "/stat").find(") Z") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the child it left is ended with it";
}

TEST_F(CommandTest, AtMostFourRunAndSixteenWaitAndWhatFallsOutIsCountedAndSaid) {
    // Each run waits until the test lets it go, and counts itself.
    const std::string slow = script("slow.sh", "while [ ! -e \"$0.go\" ]; do sleep 0.05; done\n"
                                               "echo x >> \"$0.runs\"\n");
    {
        // Uses the runner directly in this process, without sink or launcher, so its own limits
        // are what is measured.
        CommandRunner runner([&](const std::string& text) { heard.problems.say(text); });
        // 4 running, 16 waiting and 3 too many: 23 calls.
        const size_t calls = CommandRunner::RUNNING + CommandRunner::WAITING + 3;
        for (size_t i = 0; i < calls; ++i) {
            CommandRunner::Run run;
            run.words = {slow};
            // Long enough that no run is ended for its time while it waits for the go file.
            run.timeout = 60s;
            run.what = "at the ring of 030" + std::to_string(i);
            runner.run(std::move(run));
        }
        // Creates the empty file all the scripts wait for. It comes after the loop, so no run can
        // finish and free a place while calls are still being added.
        std::ofstream(dir / "slow.sh.go");
        runner.settle();
    }
    const std::string runs = read("slow.sh.runs");
    // Written as a number, not from the constants, so a change to either limit shows here.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 20);
    const std::vector<std::string> said = heard.all();
    // The first drop is said when it happens and the total in one later line, so three dropped
    // calls make two lines, not three. The total of 3 includes the first one.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("too far behind"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("the runs of 3 calls were left out"), std::string::npos) << said[1];
}

} // namespace
