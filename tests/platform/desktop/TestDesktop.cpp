// The user's folders and one instance per key.

#include "../pm/PmTestFixture.h"
#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

TEST(Instance, ALaterStartsRequestIsAnsweredByTheHoldersHandlerWhileItWaits) {
    TempDir dir;
    Env env;
    std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    char answer[256];
    EXPECT_EQ(DskAskInstance("key-asked", "sync", 2000, answer, sizeof answer),
              DSK_INSTANCE_UNREACHED)
        << "nothing holds the key";

    FrameWithClient window;
    ASSERT_EQ(DskClaimInstance("key-asked"), NO_ERROR);
    ASSERT_EQ(DskServeInstance(window.client, WM_USER + 78), NO_ERROR);
    EXPECT_EQ(DskAskInstance("key-asked", "sync", 2000, answer, sizeof answer), NO_ERROR);
    EXPECT_STREQ(answer, "") << "no handler: an empty answer";

    // Static: the request that timed out still runs its handler after the test.
    static struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> release{false};
    } seen;
    const PFNDSKREQUEST handler = [](PCSZ request, PSZ text, ULONG room, PVOID user) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        // A slow request holds up no other.
        while (std::strcmp(request, "slow") == 0 && !s->release)
            usleep(1000);
        std::snprintf(text, room, "asked: %s\nsecond line\n", request);
    };
    ASSERT_EQ(DskServeRequests(handler, &seen), NO_ERROR);
    std::thread slow([&] {
        char slowAnswer[64];
        EXPECT_EQ(DskAskInstance("key-asked", "slow", 20000, slowAnswer, sizeof slowAnswer),
                  NO_ERROR);
        EXPECT_STREQ(slowAnswer, "asked: slow\nsecond line\n");
    });
    EXPECT_EQ(DskAskInstance("key-asked", "list all", 20000, answer, sizeof answer), NO_ERROR);
    EXPECT_STREQ(answer, "asked: list all\nsecond line\n");
    EXPECT_EQ(DskAskInstance("key-asked", "list all", 20000, answer, 8), NO_ERROR);
    EXPECT_STREQ(answer, "asked: ") << "cut to the room";
    char late[64];
    EXPECT_EQ(DskAskInstance("key-asked", "slow", 50, late, sizeof late), ERROR_TIMEOUT);
    seen.release = true;
    slow.join();
    EXPECT_EQ(DskAskInstance("key-asked", "two\nlines", 2000, answer, sizeof answer),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(DskServeRequests(nullptr, nullptr), NO_ERROR);
}

namespace {

// A socket listening at path, as another program would put it there.
int listenAt(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What a client that connected to fd wrote, within a while; "" for nothing.
std::string firstRequest(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0)
        return "(no connection)";
    int client = accept(fd, nullptr, nullptr);
    char buf[64] = {};
    p = {client, POLLIN, 0};
    if (poll(&p, 1, waitMs) > 0)
        (void)!read(client, buf, sizeof buf - 1);
    close(client);
    return buf;
}

// The holder of a key that another part of this process claims: flock
// holds per open file, so a lock taken here stands for another process's.
int holdLock(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string hostPart() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string part;
    for (const char* c = name; *c; ++c)
        part += std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("-._", *c) ? *c : '_';
    return part.empty() ? "localhost" : part;
}

} // namespace

// A link at the socket's path, left where a socket of ours should be, goes
// as a stale socket does: the holder serves its own socket there, and
// whatever the link pointed to hears nothing.
TEST(Instance, ALinkAtTheSocketsPathIsReplacedByTheHoldersOwnSocket) {
    TempDir dir;
    Env env;
    const std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    const int elsewhere = listenAt(dir.file("elsewhere.sock"));
    ASSERT_GE(elsewhere, 0);
    const std::string socketPath = runtime + "/key-link.sock";
    ASSERT_EQ(symlink(dir.file("elsewhere.sock").c_str(), socketPath.c_str()), 0);
    FrameWithClient window;
    constexpr ULONG WM_FRONT = WM_USER + 78;

    ASSERT_EQ(DskClaimInstance("key-link"), NO_ERROR);
    ASSERT_EQ(DskServeInstance(window.client, WM_FRONT), NO_ERROR);
    struct stat st {};
    ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "mode " << std::oct << st.st_mode;
    Recorder::get().take({});
    EXPECT_EQ(DskClaimInstance("key-link"), DSK_INSTANCE_RUNNING);
    EXPECT_TRUE(pump([&] { return !Recorder::get().take({WM_FRONT}).empty(); }, 10000));
    EXPECT_EQ(firstRequest(elsewhere, 100), "(no connection)");
    close(elsewhere);
}

// A later start asks only a holder of the user's own, and says when nobody
// answered; it never says it brought anything forward that it did not.
TEST(Instance, TheAskingSideTellsOnlyAPeerOfItsOwnUser) {
    TempDir dir;
    Env env;
    const std::string runtime = dir.file("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    const int lock = holdLock(runtime + "/key-peer.lock");
    ASSERT_GE(lock, 0);

    // Nothing listens: the holder cannot have been asked.
    EXPECT_EQ(DskClaimInstance("key-peer"), DSK_INSTANCE_UNREACHED);

    // A listener that takes the request but never answers.
    const std::string socketPath = runtime + "/key-peer.sock";
    const int mute = listenAt(socketPath);
    ASSERT_GE(mute, 0);
    std::string heard;
    std::thread listener([&] { heard = firstRequest(mute, 10000); });
    EXPECT_EQ(DskClaimInstance("key-peer"), DSK_INSTANCE_UNREACHED);
    listener.join();
    EXPECT_EQ(heard, "front\n");
    close(mute);
    unlink(socketPath.c_str());

    // A listener of another user's (the socket was bound here, and listens
    // from a process that gave up root): told nothing at all.
    if (getuid() != 0) {
        close(lock);
        GTEST_SKIP() << "a peer of another user needs root to be made";
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls: the test has other threads.
        char buf[64] = {};
        ssize_t n = 0;
        if (setgid(65534) == 0 && setuid(65534) == 0 && listen(fd, 4) == 0) {
            (void)!write(report[1], "L", 1);
            const int client = accept(fd, nullptr, nullptr);
            pollfd p{client, POLLIN, 0};
            if (client >= 0 && poll(&p, 1, 3000) > 0)
                n = read(client, buf, sizeof buf - 1);
            (void)!write(report[1], n > 0 ? buf : "-", n > 0 ? size_t(n) : 1);
        }
        _exit(0);
    }
    close(report[1]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    EXPECT_EQ(DskClaimInstance("key-peer"), DSK_INSTANCE_UNREACHED);
    // The connection was made and closed without a word: the child reads
    // its end at once.
    char told[64] = {};
    ASSERT_GT(read(report[0], told, sizeof told - 1), 0);
    EXPECT_STREQ(told, "-");
    int status = 0;
    waitpid(child, &status, 0);
    close(report[0]);
    close(fd);
    close(lock);
}

// A runtime folder that anyone could stand in (a link, open to others) is
// not used: the key's files go to a folder of our own in the cache, which
// finds the holder as well; the caller learns which folder and why.
TEST(Instance, AnUnsafeRuntimeFolderGivesWayToAPrivateOneOfOurOwn) {
    TempDir dir;
    Env env;
    const std::string cache = dir.file("cache");
    env.set("XDG_CACHE_HOME", cache.c_str());
    const std::string fallback = cache + "/runtime-" + hostPart();
    ASSERT_EQ(mkdir(dir.file("private").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("private").c_str(), dir.file("link").c_str()), 0);
    struct Case {
        const char* runtime;
        const char* key;
        const char* why;
    } cases[] = {
        {"open", "key-open", "is open to others (mode 0755)"},
        {"link", "key-linked", "is a link"},
    };
    FrameWithClient window;
    constexpr ULONG WM_FRONT = WM_USER + 79;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime);
        env.set("XDG_RUNTIME_DIR", dir.file(c.runtime).c_str());
        DSKINSTANCEPLACE place{};
        ASSERT_EQ(DskClaimInstance(c.key, &place), NO_ERROR);
        EXPECT_TRUE(place.fFallback);
        EXPECT_EQ(std::string(place.szRuntime), dir.file(c.runtime));
        EXPECT_EQ(std::string(place.szWhy), c.why);
        EXPECT_EQ(std::string(place.szFolder), fallback);
        EXPECT_EQ(modeOf(fallback), 0700u);
        EXPECT_TRUE(fs::exists(fallback + "/" + c.key + ".lock"));
        EXPECT_TRUE(fs::is_socket(fallback + "/" + c.key + ".sock"));
        EXPECT_FALSE(fs::exists(dir.file(c.runtime) + "/" + c.key + ".lock"));

        ASSERT_EQ(DskServeInstance(window.client, WM_FRONT), NO_ERROR);
        Recorder::get().take({});
        EXPECT_EQ(DskClaimInstance(c.key, &place), DSK_INSTANCE_RUNNING);
        EXPECT_TRUE(place.fFallback);
        EXPECT_TRUE(pump([&] { return !Recorder::get().take({WM_FRONT}).empty(); }, 10000));
    }

    // A safe runtime folder is used as it stands, and said to be.
    env.set("XDG_RUNTIME_DIR", dir.file("private").c_str());
    DSKINSTANCEPLACE place{};
    ASSERT_EQ(DskClaimInstance("key-safe", &place), NO_ERROR);
    EXPECT_FALSE(place.fFallback);
    EXPECT_EQ(std::string(place.szFolder), dir.file("private"));

    // The private folder itself replaced by a link: nothing is used.
    env.set("XDG_RUNTIME_DIR", dir.file("open").c_str());
    fs::remove_all(fallback);
    ASSERT_EQ(symlink(dir.file("private").c_str(), fallback.c_str()), 0);
    EXPECT_EQ(DskClaimInstance("key-planted", &place), DSK_UNSAFE_PLACE);
    EXPECT_FALSE(fs::exists(dir.file("private") + "/key-planted.lock"));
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
