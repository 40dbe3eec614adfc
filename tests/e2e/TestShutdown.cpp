// The end of the program: Close and the system's signals take the normal
// shutdown, save the window's place and looks, and the next start restores
// them.

#include "tests/e2e/E2eRecords.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;

SimJson windowNamed(E2eProgram& program, unsigned long hwnd) {
    SimJson windows = program.controlJson("windows");
    for (size_t i = 0; i < windows.size(); ++i) {
        if (static_cast<unsigned long>(windows[i]["hwnd"].asInt()) == hwnd) {
            return windows[i];
        }
    }
    return SimJson();
}

} // namespace

TEST(Shutdown, CloseSavesThePlaceAndLooksThatTheNextStartRestores) {
    E2eProgram program;
    program.writeSettings(
        {{{"SETUP", "PPARMS"}, records::presParams(0x00102030, 0x00C0D0E0, "12.Helv")}});
    ASSERT_TRUE(program.start());
    program.waitForStart();
    unsigned long main = program.mainWindow();
    // The user drags the window away from the corner.
    program.control("drag " + std::to_string(main) + " 60 40");
    ASSERT_TRUE(
        E2eProgram::waitUntil([&] { return windowNamed(program, main)["x"].asInt() == 60; }));
    long cy = windowNamed(program, main)["cy"].asInt();
    program.menu(CMD_CLOSE);
    ASSERT_EQ(program.waitForExit(), 0);

    std::string swp = program.setting("SETUP", "SWP").value_or("");
    ASSERT_EQ(swp.size(), records::SWP_SIZE);
    EXPECT_EQ(records::swpX(swp), 60);
    EXPECT_EQ(records::swpY(swp), 40);
    std::string looks = program.setting("SETUP", "PPARMS").value_or("");
    ASSERT_EQ(looks.size(), records::PRESPARAMS_SIZE);
    EXPECT_EQ(records::font(looks), "12.Helv");
    EXPECT_EQ(records::word(looks, 0), 0x00102030u);
    EXPECT_EQ(records::word(looks, 1), 0x00C0D0E0u);

    ASSERT_TRUE(program.start());
    main = program.mainWindow();
    ASSERT_TRUE(
        E2eProgram::waitUntil([&] { return windowNamed(program, main)["x"].asInt() == 60; }));
    SimJson place = windowNamed(program, main);
    EXPECT_EQ(place["y"].asInt(), 40);
    EXPECT_EQ(place["cy"].asInt(), cy);
    SimJson shown =
        program.controlJson("presparams " + std::to_string(main) + " " + std::to_string(0x8008));
    EXPECT_EQ(shown["font"].asString(), "12.Helv");
    EXPECT_EQ(shown["foreground"].asInt(), 0x00102030);
    EXPECT_EQ(shown["background"].asInt(), 0x00C0D0E0);
    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}

class Signal : public ::testing::TestWithParam<int> {};

TEST_P(Signal, EndsTheProgramThroughTheNormalShutdown) {
    E2eProgram program;
    ASSERT_TRUE(program.start());
    program.waitForStart();
    ASSERT_TRUE(program.waitForRegistration());
    EXPECT_EQ(program.stop(GetParam()), 0);
    EXPECT_EQ(program.setting("SETUP", "SWP").value_or("").size(), records::SWP_SIZE);
    EXPECT_EQ(program.setting("SETUP", "PPARMS").value_or("").size(), records::PRESPARAMS_SIZE);
    // The registration went with the program: the line has nobody to ring.
    EXPECT_NE(program.sim().sim({"ring", "0815"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Signal, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
        return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup");
    });

// Ended before the start-up work has read its phone book: the work is held
// there (the book is a FIFO that nobody writes yet) until the program answers
// no more, so the end surely comes first. The line is then not started, and
// no line says that it was.
struct EarlyEnd {
    const char* name;
    int signal; // 0: Close from the menu
};

void PrintTo(const EarlyEnd& e, std::ostream* os) {
    *os << e.name;
}

class EndDuringStartUp : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EndDuringStartUp, StartsNoLineAndSaysNone) {
    E2eProgram program;
    const std::string book = program.path("RINGTRAK.PBK");
    ASSERT_EQ(mkfifo(book.c_str(), 0600), 0) << std::strerror(errno);
    ASSERT_TRUE(program.start());
    if (GetParam().signal) {
        program.sendSignal(GetParam().signal);
    } else {
        program.menu(CMD_CLOSE);
    }
    // The test agent is served by the message loop: once it falls silent,
    // the loop has ended. Its limit is generous, as a busy machine is slow.
    ASSERT_TRUE(E2eProgram::waitUntil(
        [&] { return !e2eRequest(program.path("control.sock"), "ping", 10000).answered; }));

    int fd = -1;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return (fd = open(book.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
    })) << "the start-up work never opened its phone book";
    const std::string entry = "0301234567;Office Berlin\r\n";
    EXPECT_EQ(write(fd, entry.data(), entry.size()), ssize_t(entry.size()));
    close(fd);

    EXPECT_EQ(program.waitForExit(), 0);
    for (const std::string& line : program.logLines()) {
        EXPECT_EQ(line.find("ISDN-Interface started"), std::string::npos) << line;
    }
    EXPECT_EQ(program.setting("SETUP", "SWP").value_or("").size(), records::SWP_SIZE);
}

INSTANTIATE_TEST_SUITE_P(E2e, EndDuringStartUp,
                         ::testing::Values(EarlyEnd{"Close", 0}, EarlyEnd{"Term", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });
