// The user's folders and one instance per key.

#include "platform/desktop/Desktop.h"
#include "../pm/PmTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pmtest;

namespace {

// Sets environment variables for one test and puts them back after it.
class Env {
public:
    // Each call adds an entry, even when the same name is set again. A null value removes the
    // variable instead of setting it.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the environment changes, since setenv may invalidate the
        // pointer from getenv. nullopt keeps "was not set" apart from "was set but empty".
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        // Newest first, so that a name set twice ends on its oldest value. XDG_DATA_HOME, for one,
        // is first removed and then pointed at a folder; undoing in call order would leave it
        // removed.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A failure comes back as an empty string, so a test that cares why must pass rc.
std::string place(ULONG which, const char* sub, APIRET* rc = nullptr) {
    char buf[1024] = {};
    APIRET r = DskQueryPlace(which, sub, sizeof buf, buf);
    if (rc)
        *rc = r;
    return r == NO_ERROR ? buf : "";
}

// Permission bits only, following links; 0 if the path cannot be read, which no check here
// expects.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(Places, FollowTheVariablesOrTheHomeFolderAndAreMadePrivate) {
    TempDir dir;
    // Declared after dir and so destroyed first: the variables are restored before dir is
    // destroyed.
    Env env;
    env.set("HOME", dir.file("home").c_str());

    struct Case {
        const char* configValue;
        std::string expected;
    } cases[] = {
        {nullptr, dir.file("home") + "/.config/ringtrak"},
        {"", dir.file("home") + "/.config/ringtrak"},
        {"relative/config", dir.file("home") + "/.config/ringtrak"},
    };
    std::string xdg = dir.file("xdg-config");
    ASSERT_EQ(place(DSK_PLACE_CONFIG, "ringtrak"), cases[0].expected);
    EXPECT_EQ(modeOf(cases[0].expected), 0700u);
    // The parent made on the way must be as private as the folder asked for.
    EXPECT_EQ(modeOf(dir.file("home") + "/.config"), 0700u);
    // An empty or relative value counts as not set, so both fall back to the home folder.
    for (const Case& c : {cases[1], cases[2]}) {
        env.set("XDG_CONFIG_HOME", c.configValue);
        EXPECT_EQ(place(DSK_PLACE_CONFIG, "ringtrak"), c.expected) << c.configValue;
    }
    // The slash at the end must not be doubled when the sub-folder is joined on.
    env.set("XDG_CONFIG_HOME", (xdg + "/").c_str());
    EXPECT_EQ(place(DSK_PLACE_CONFIG, "ringtrak"), xdg + "/ringtrak");

    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(place(DSK_PLACE_DATA, "ringtrak"), dir.file("home") + "/.local/share/ringtrak");
    env.set("XDG_DATA_HOME", dir.file("data").c_str());
    EXPECT_EQ(place(DSK_PLACE_DATA, nullptr), dir.file("data"));

    char tiny[4];
    EXPECT_EQ(DskQueryPlace(DSK_PLACE_DATA, "ringtrak", sizeof tiny, tiny), DSK_BUFFER_SMALL);
    // The buffer is too small here as well, so this also pins the order: the kind of place is
    // judged before the size.
    EXPECT_EQ(DskQueryPlace(99, nullptr, sizeof tiny, tiny), ERROR_INVALID_PARAMETER);
}

TEST(Places, ARuntimeFolderOthersMayEnterIsRefused) {
    TempDir dir;
    Env env;
    std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0755), 0);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    APIRET rc = 0;
    EXPECT_EQ(place(DSK_PLACE_RUNTIME, nullptr, &rc), "");
    EXPECT_EQ(rc, DSK_UNSAFE_PLACE);
    // The same folder passes once its mode is 0700, so the mode alone caused the refusal.
    chmod(runtime.c_str(), 0700);
    EXPECT_EQ(place(DSK_PLACE_RUNTIME, nullptr), runtime);

    // Without a runtime folder: one of the user's own in the temporary
    // folder, made private; a link planted there instead is refused.
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("TMPDIR", dir.file("tmp").c_str());
    fs::create_directory(dir.file("tmp"));
    std::string fallback = dir.file("tmp") + "/runtime-" + std::to_string(getuid());
    EXPECT_EQ(place(DSK_PLACE_RUNTIME, nullptr), fallback);
    EXPECT_EQ(modeOf(fallback), 0700u);
    fs::remove(fallback);
    // The link leads to a folder that is by now 0700 and was accepted above. A check that followed
    // the link would let it through, so the refusal has to come from the link itself.
    fs::create_directory_symlink(runtime, fallback);
    EXPECT_EQ(place(DSK_PLACE_RUNTIME, nullptr, &rc), "");
    EXPECT_EQ(rc, DSK_UNSAFE_PLACE);
}

TEST(Instance, ALaterClaimFindsTheHolderAndCallsItsWindowForward) {
    TempDir dir;
    Env env;
    std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    FrameWithClient window;
    constexpr ULONG WM_FRONT = WM_USER + 77;

    // A stale socket of an earlier holder that was killed does not stand in
    // the way.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string stale = runtime + "/key-one.sock";
        std::strcpy(addr.sun_path, stale.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Closing does not remove the name that bind created, so the socket file stays behind with
        // nobody listening.
        close(fd);
    }
    ASSERT_EQ(DskClaimInstance("key-one"), NO_ERROR);
    ASSERT_EQ(DskServeInstance(window.client, WM_FRONT), NO_ERROR);
    Recorder::get().take({});

    // flock holds per open file: a second claim in this process is refused
    // as one from another process would be.
    EXPECT_EQ(DskClaimInstance("key-one"), DSK_INSTANCE_RUNNING);
    // The refused claim is the only call here that asks for WM_FRONT, so seeing it shows that the
    // claim reached the window given to DskServeInstance.
    EXPECT_TRUE(pump([&] { return !Recorder::get().take({WM_FRONT}).empty(); }, 10000));

    // The key becomes part of a file name, as in key-one.sock, so it may not hold a slash.
    EXPECT_EQ(DskClaimInstance("a/b"), ERROR_INVALID_PARAMETER);
}

TEST(Clipboard, TextGoesInAndComesBackOnlyOnTheGuiThread) {
    gui();
    const std::string number = "0301234567 \xE2\x98\x8E";
    ASSERT_EQ(DskSetClipboardText(number.c_str()), NO_ERROR);
    char back[64] = "junk";
    ASSERT_EQ(DskQueryClipboardText(sizeof back, back), NO_ERROR);
    EXPECT_EQ(std::string(back), number);

    // A buffer one byte short gets nothing rather than a cut text.
    char small[14] = "junk";
    // The text is 10 digits, a space and a three-byte character, 14 bytes in all; with its closing
    // zero it needs 15.
    EXPECT_EQ(DskQueryClipboardText(number.size(), small), DSK_BUFFER_SMALL);
    EXPECT_STREQ(small, "");

    APIRET elsewhere = NO_ERROR;
    // The join makes the result safe to read on this thread.
    std::thread([&] { elsewhere = DskSetClipboardText("4711"); }).join();
    EXPECT_EQ(elsewhere, DSK_NO_CLIPBOARD);
    // The refused call must also leave the earlier text in place.
    ASSERT_EQ(DskQueryClipboardText(sizeof back, back), NO_ERROR);
    EXPECT_EQ(std::string(back), number);

    // Null empties the clipboard, and reading it then succeeds with an empty text rather than an
    // error.
    ASSERT_EQ(DskSetClipboardText(nullptr), NO_ERROR);
    ASSERT_EQ(DskQueryClipboardText(sizeof back, back), NO_ERROR);
    EXPECT_STREQ(back, "");
}
