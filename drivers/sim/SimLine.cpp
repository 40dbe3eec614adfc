/*
 * Simulates an ISDN line inside the calling process: registered applications fetch CAPI 1.1
 * messages from their own queues, which a server thread fills on text requests from a Unix socket.
 * The first registration starts that thread and the last release stops it. `lock` guards the
 * applications, the calls and the counters; `lifecycle`, taken before it, keeps registering,
 * releasing and unloading apart. Queueing marks an application for a signal, and the server thread
 * calls its routine at the end of a poll round, roused through wake() where an application's own
 * call queued the message.
 */
#include "drivers/sim/SimLine.h"

#include "drivers/common/CallDetails.h"
#include "drivers/common/Capi11Messages.h"
#include "drivers/common/LineState.h"

#include "drivers/sim/SimProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A message's command word is the second of these shifted up, joined with the first: IND << 8 |
// CONNECT gives 0x0202, as messageName() lists it.
constexpr uint8_t CONNECT = 0x02, LISTEN = 0x05, INFO = 0x07;
constexpr uint8_t REQ = 0x00, CONF = 0x01, IND = 0x02;
constexpr size_t MAX_CONNECTIONS = 16;
// Seconds one send() of a reply may block. The server thread also calls the signal routines, so a
// client that does not read would otherwise hold those up too.
constexpr int SEND_TIMEOUT_S = 2;

// Low octet first, so 05 01 reads as 0x0105. Built from single octets, it works at odd offsets
// such as 13 in LISTEN_REQ; the caller makes sure that two octets are there.
uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void putWord(std::vector<uint8_t>& m, uint16_t v) {
    m.push_back(static_cast<uint8_t>(v));
    m.push_back(static_cast<uint8_t>(v >> 8));
}

// Goes last, once the message is whole, and overwrites the zero word that header() put first. The
// longest message built with it is a CONNECT_IND with 255 octets of number, 270 in all, written as
// 0E 01.
void setLength(std::vector<uint8_t>& m) {
    m[0] = static_cast<uint8_t>(m.size());
    m[1] = static_cast<uint8_t>(m.size() >> 8);
}

const char* messageName(uint16_t command) {
    switch (command) {
    case 0x0005:
        return "LISTEN_REQ";
    case 0x0105:
        return "LISTEN_CONF";
    case 0x0202:
        return "CONNECT_IND";
    case 0x0302:
        return "CONNECT_RESP";
    case 0x0204:
        return "DISCONNECT_IND";
    case 0x0304:
        return "DISCONNECT_RESP";
    case 0x0207:
        return "INFO_IND";
    case 0x0307:
        return "INFO_RESP";
    default:
        // status() shows an unknown command as null beside its number.
        return nullptr;
    }
}

// Bytes are shown as Latin-1 so that any manufacturer text gives valid JSON.
void appendJsonString(std::string& out, const char* text) {
    out += '"';
    // Read as unsigned: where char is signed, an octet such as 0xE9 would be negative and take the
    // wrong form below.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    out += '"';
}

void sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL, because a client that has gone would otherwise raise SIGPIPE, which by
        // default ends the whole program that loaded the driver.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // An error or a send that timed out gives up the rest of the reply; the callers close the
        // connection next in either case.
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

namespace {

// Made at the first use, and gone with the module (see unloadInstance).
SimLine* theLine = nullptr;

} // namespace

// Threads that race here get the same line, made once. No call may follow unloadInstance(): the
// flag stays set, so no second line would be made.
SimLine& SimLine::instance() {
    static std::once_flag made;
    std::call_once(made, [] { theLine = new SimLine; });
    return *theLine;
}

void SimLine::unloadInstance() {
    if (!theLine) {
        return;
    }
    // The server thread works on this object's members, so it is stopped before they are
    // destroyed.
    theLine->unload();
    // The module's code and data go next: what the line holds goes with
    // them, not into memory that nothing reaches any more.
    delete theLine;
    theLine = nullptr;
}

const char* SimLine::manufacturer() {
    const char* text = std::getenv("RINGTRAK_SIM_MANUFACTURER");
    return text ? text : "RingTrak simulated ISDN line";
}

// Returns the new application's id, or 0 for a refusal, which is why 0 is not given out as an id.
uint16_t SimLine::registerApplication(uint16_t messageBufferSize) {
    if (const char* v = std::getenv("RINGTRAK_SIM_REGISTER"); v && std::strcmp(v, "0") == 0) {
        return 0;
    }
    // Held to the end, so that no release can stop the server between the check for a first
    // application and the insertion below. `lock` alone would not do: stopServer() has to let go
    // of it while it joins.
    std::lock_guard life(lifecycle);
    std::unique_lock guard(lock);
    if (applications.empty()) {
        std::string why;
        if (!startServer(why)) {
            std::fprintf(stderr, "simulated ISDN line: registration refused: %s\n", why.c_str());
            return 0;
        }
    }
    // Counts on from the latest id, so a released one does not come back at once and a program
    // still using it gets CAPI_WRONG_APPLICATION. After 65535 the count passes 0 and goes on at 1.
    uint16_t id = static_cast<uint16_t>(latestApplId + 1);
    while (id == 0 || applications.count(id)) {
        ++id;
    }
    Application& app = applications[id];
    // The message buffer size is taken as a count of messages.
    app.queueLimit = std::max<size_t>(messageBufferSize, 1);
    // The line is there as soon as it is registered, and says so. The report
    // takes no room an indication could need: it is queued beyond the limit.
    app.queue.push_back(bridge::lineStateInd(id, nextNumber++, bridge::LineState::Connected, {},
                                             "simulated line", ""));
    // No wake() is needed: deliverSignals() leaves the mark standing until setSignal() has named a
    // routine.
    app.signalPending = true;
    latestApplId = id;
    return id;
}

// The application goes first, so that no new signal is collected for it; then the signals already
// under way are waited for, and the server stops if nobody is left.
uint16_t SimLine::release(uint16_t applId) {
    std::lock_guard life(lifecycle);
    std::unique_lock guard(lock);
    if (!applications.erase(applId)) {
        return CAPI_WRONG_APPLICATION;
    }
    // callEvent() looks up each recipient with at(), which throws for an id that is gone, so a
    // released id must leave the calls as well.
    for (Call& call : calls) {
        std::erase(call.recipients, applId);
    }
    std::erase_if(calls, [](const Call& c) { return c.recipients.empty(); });
    // A routine called by the server thread itself cannot wait for itself.
    if (std::this_thread::get_id() != serverId) {
        // After this no routine of the released application is running or about to run, so its
        // owner may unload it. The count is shared, so routines of other applications are waited
        // for too.
        signalsDone.wait(guard, [this] { return signalsInFlight == 0; });
    }
    if (applications.empty()) {
        // The server thread needs `lock` to see that it should stop; joining it with the lock held
        // would wait for ever. `lifecycle` stays held and keeps a new registration out meanwhile.
        guard.unlock();
        stopServer();
    }
    return CAPI_OK;
}

uint16_t SimLine::getMessage(uint16_t applId, void** message) {
    std::lock_guard guard(lock);
    auto it = applications.find(applId);
    if (it == applications.end()) {
        return CAPI_WRONG_APPLICATION;
    }
    Application& app = it->second;
    // Returns before `fetched` is touched, so a call without a place for the message does not
    // disturb the one handed out before.
    if (!message) {
        return CAPI_QUEUE_EMPTY;
    }
    // `fetched` owns the bytes the program reads: a pointer handed out is good until the same
    // application's next fetch or its release.
    app.fetched.clear();
    // Told once and ahead of the queue; the messages still waiting there come with the following
    // fetches.
    if (app.lost) {
        app.lost = false;
        return CAPI_LOST;
    }
    if (app.queue.empty()) {
        return CAPI_QUEUE_EMPTY;
    }
    app.fetched = std::move(app.queue.front());
    app.queue.pop_front();
    // A raw message may claim more bytes than it has: back it with at least as
    // many as it claims, so that a reader trusting the length stays in our
    // memory. The length is read once the header is whole: a message of one
    // byte claims what that byte and a padding zero make.
    app.fetched.resize(std::max(app.fetched.size(), size_t(8)), 0);
    // A single octet 0x20 has grown to eight by now, claims 32 and grows to 32. A claim below the
    // real size does not shorten the message.
    app.fetched.resize(std::max<size_t>(app.fetched.size(), word(app.fetched.data())), 0);
    *message = app.fetched.data();
    return CAPI_OK;
}

// Every message that passes the length checks is recorded for status(), but LISTEN_REQ is the only
// one that changes anything or gets an answer.
uint16_t SimLine::putMessage(uint16_t applId, const void* message) {
    std::lock_guard guard(lock);
    auto it = applications.find(applId);
    if (it == applications.end()) {
        return CAPI_WRONG_APPLICATION;
    }
    if (!message) {
        return CAPI_MESSAGE_LENGTH;
    }
    const uint8_t* m = static_cast<const uint8_t*>(message);
    uint16_t length = word(m);
    // Eight octets are the header: length, application, command and number, a word each.
    if (length < 8) {
        return CAPI_MESSAGE_LENGTH;
    }
    uint16_t command = word(m + 4);
    // The header's 8 octets, the controller's 1, the information mask's 4, and 2 each for the EAZ
    // and service masks make 17.
    if (command == (REQ << 8 | LISTEN) && length < 17) {
        return CAPI_MESSAGE_LENGTH;
    }
    Application& app = it->second;
    // -1 marks a message too short to hold a word after its header; status() shows it as null.
    app.put.push_back({length, command, word(m + 6), length >= 10 ? word(m + 8) : -1});
    if (app.put.size() > KEPT_PUTS) {
        app.put.pop_front();
    }
    if (command == (REQ << 8 | LISTEN)) {
        Listen listen;
        listen.controller = m[8];
        // Copied rather than read through a pointer, as octet 9 need not be aligned for a 32-bit
        // value.
        std::memcpy(&listen.infoMask, m + 9, 4);
        listen.eazMask = word(m + 13);
        listen.siMask = word(m + 15);
        // Replaces the earlier request as a whole. An EAZ mask of 0 therefore ends the listening:
        // ring() passes such an application by.
        app.listen = listen;
        // Carries the request's own number instead of one from nextNumber, so that the program can
        // match the answer to its request.
        std::vector<uint8_t> conf = header(applId, CONF << 8 | LISTEN, word(m + 6));
        conf.push_back(listen.controller);
        putWord(conf, 0);
        setLength(conf);
        queueMessage(applId, std::move(conf));
        // This runs on the program's thread while the server thread, which calls the routines, may
        // be asleep in poll().
        wake();
    }
    return CAPI_OK;
}

uint16_t SimLine::setSignal(uint16_t applId, void (*routine)()) {
    std::lock_guard guard(lock);
    auto it = applications.find(applId);
    if (it == applications.end()) {
        return CAPI_WRONG_APPLICATION;
    }
    // A null routine turns signals off: deliverSignals() skips the application, and its mark waits
    // for the next routine.
    it->second.routine = routine;
    // Messages queued before the routine was known still deserve a signal.
    if (routine && !it->second.queue.empty()) {
        it->second.signalPending = true;
        wake();
    }
    return CAPI_OK;
}

void SimLine::unload() {
    std::lock_guard life(lifecycle);
    std::unique_lock guard(lock);
    // With the applications gone, the server thread finds no further routine to call while it is
    // being stopped.
    applications.clear();
    calls.clear();
    guard.unlock();
    stopServer();
}

// Needs `lock` held and a registered id. It does not wake the server: requests from the socket
// already run on that thread, which delivers signals after them, and putMessage() calls wake()
// itself.
bool SimLine::queueMessage(uint16_t applId, std::vector<uint8_t> message) {
    Application& app = applications.at(applId);
    // A loss is news too: the next fetch reports it.
    app.signalPending = true;
    if (app.queue.size() >= app.queueLimit) {
        // The new message is the one dropped; those already queued stay in their order.
        app.lost = true;
        return false;
    }
    app.queue.push_back(std::move(message));
    return true;
}

std::vector<uint8_t> SimLine::header(uint16_t applId, uint16_t command, uint16_t number) {
    std::vector<uint8_t> m;
    putWord(m, 0); // the length, set once the message is complete
    putWord(m, applId);
    putWord(m, command);
    putWord(m, number);
    return m;
}

// --- The control socket ----------------------------------------------------

bool SimLine::startServer(std::string& why) {
    // Runs with `lifecycle` and `lock` held by registerApplication(). On failure `why` holds the
    // reason for its message, and no descriptor stays open.
    if (!SimProtocol::socketPath(true, socketPath, why)) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal is too long as well, because the terminating zero is copied along: a field of 108
    // octets takes a path of 107.
    if (socketPath.size() >= sizeof addr.sun_path) {
        why = "the socket path is too long: " + socketPath;
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    struct stat st;
    // lstat() looks at the name itself, so a symbolic link is refused as not a socket, whatever it
    // points to.
    if (lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = socketPath + " exists and is not a socket";
            return false;
        }
        // Connecting tells a live line from a leftover file: it succeeds where somebody listens
        // and fails with ECONNREFUSED where only the file remains.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc = probe < 0 ? -1 : connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Kept at once, because the close() below may change errno.
        int err = errno;
        if (probe >= 0) {
            close(probe);
        }
        if (rc == 0) {
            why = "another simulated line is registered at " + socketPath;
            return false;
        }
        if (err != ECONNREFUSED) {
            why = socketPath + ": " + std::strerror(err);
            return false;
        }
        // Left behind by a run that ended without releasing.
        unlink(socketPath.c_str());
    }

    // Non-blocking, so that serve() can accept until nobody is waiting without getting stuck on
    // the last try.
    listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Until the chmod, the peer check keeps other users out.
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(socketPath.c_str(), 0600) != 0 || stat(socketPath.c_str(), &st) != 0 ||
        listen(listenFd, 16) != 0) {
        why = socketPath + ": " + std::strerror(errno);
        close(listenFd);
        listenFd = -1;
        return false;
    }
    // Together these identify this very file, so that stopServer() can tell it from another one
    // made later under the same path.
    socketDevice = st.st_dev;
    socketInode = st.st_ino;
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        why = std::string("eventfd: ") + std::strerror(errno);
        unlink(socketPath.c_str());
        close(listenFd);
        listenFd = -1;
        return false;
    }
    // An earlier stopServer() leaves this set, and a new thread would end in its first round.
    stopping = false;
    // serve() starts by taking `lock`, which the caller still holds, so it gets no further before
    // serverId is set and the registration is done.
    server = std::thread(&SimLine::serve, this);
    serverId = server.get_id();
    return true;
}

// Call it with `lifecycle` held and `lock` free. Without a running server it does nothing, so
// unloading after the last release is fine.
void SimLine::stopServer() {
    {
        std::lock_guard guard(lock);
        if (!server.joinable()) {
            return;
        }
        stopping = true;
        wake();
    }
    // The server thread gets here itself when a signal routine releases the last application, and
    // a thread cannot join itself.
    if (std::this_thread::get_id() == server.get_id()) {
        server.detach();
    } else {
        server.join();
    }
    std::lock_guard guard(lock);
    serverId = {};
    // Only our own socket file goes; a later instance may have replaced it.
    struct stat st;
    if (stat(socketPath.c_str(), &st) == 0 && st.st_dev == socketDevice &&
        st.st_ino == socketInode) {
        unlink(socketPath.c_str());
    }
    close(listenFd);
    close(wakeFd);
    // -1 makes wake() do nothing until the next server is up.
    listenFd = wakeFd = -1;
}

// Callers hold `lock`, so the descriptor cannot be closed under the write. Several wakes before
// the server reads add up in the counter and cost it one round.
void SimLine::wake() {
    uint64_t one = 1;
    if (wakeFd >= 0) {
        [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
}

// Each round polls, checks for the stop, accepts new clients, answers those whose request is
// complete, and delivers signals. A connection carries one request: it is closed after the reply.
void SimLine::serve() {
    struct Connection {
        int fd;
        std::string input;
    };
    std::vector<Connection> connections;
    int listenSocket, wakeEvent;
    {
        std::lock_guard guard(lock);
        listenSocket = listenFd;
        wakeEvent = wakeFd;
    }
    for (;;) {
        std::vector<pollfd> fds{{listenSocket, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
        for (const Connection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        // An interrupted poll() leaves the zeros set above in revents, so that round finds nothing
        // to read and the loop polls again.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // Reading sets the counter back to zero; left alone, it would make every later poll()
            // return at once.
            [[maybe_unused]] ssize_t n = read(wakeEvent, &count, sizeof count);
        }
        {
            std::lock_guard guard(lock);
            if (stopping) {
                break;
            }
        }
        if (fds[0].revents & POLLIN) {
            int fd;
            while ((fd = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >=
                   0) {
                ucred peer{};
                socklen_t size = sizeof peer;
                // The kernel names the user behind the connection; clients of other users are
                // closed without a reply.
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                    peer.uid != geteuid()) {
                    close(fd);
                } else if (connections.size() >= MAX_CONNECTIONS) {
                    sendAll(fd, "ERR busy\n");
                    close(fd);
                } else {
                    connections.push_back({fd, {}});
                }
            }
        }
        // Connections accepted just now are polled from the next round on.
        for (size_t i = 0; i + 2 < fds.size(); ++i) {
            // The first two entries are the fixed descriptors, so fds[2 + i] belongs to
            // connections[i]. Finished ones are only marked with -1 in this loop, since erasing
            // them here would shift the rest out of step.
            pollfd& p = fds[2 + i];
            Connection& c = connections[i];
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buf[4096];
            ssize_t n;
            bool ended = false;
            while ((n = read(c.fd, buf, sizeof buf)) > 0) {
                c.input.append(buf, static_cast<size_t>(n));
            }
            // 0 means that the client has finished sending, while EAGAIN only means nothing more
            // for now.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ended = true;
            }
            size_t eol = c.input.find('\n');
            std::string reply;
            // A last line without a newline counts once the client has finished; `eol` is then
            // npos and substr() takes all of the input. Anything after a first newline is ignored.
            if (eol != std::string::npos || (ended && !c.input.empty())) {
                reply = handleRequest(c.input.substr(0, eol));
            } else if (c.input.size() > SimProtocol::MAX_REQUEST) {
                reply = "ERR request too long\n";
            } else if (!ended) {
                continue;
            }
            // Empty when the client closed without sending a request.
            if (!reply.empty()) {
                // Made blocking for the reply, so that a long status goes out whole instead of
                // ending where the socket's buffer is full.
                int flags = fcntl(c.fd, F_GETFL);
                fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
                timeval limit{SEND_TIMEOUT_S, 0};
                setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                sendAll(c.fd, reply);
            }
            close(c.fd);
            c.fd = -1;
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        // Serves the requests just answered as well as wakes from other threads, and must be
        // called without `lock`.
        deliverSignals();
    }
    for (const Connection& c : connections) {
        close(c.fd);
    }
}

// The routines are collected under `lock` but called without it, because a routine may call
// straight back into getMessage(), which takes the same lock.
void SimLine::deliverSignals() {
    std::vector<void (*)()> routines;
    {
        std::lock_guard guard(lock);
        for (auto& [id, app] : applications) {
            if (app.signalPending && app.routine) {
                // Cleared before the call, so that a message queued while the routine runs sets it
                // again and gets a signal of its own.
                app.signalPending = false;
                routines.push_back(app.routine);
            }
        }
        // Counted in the same locked step as the collecting, so that release() cannot miss a
        // routine that is chosen but not yet called.
        signalsInFlight += static_cast<int>(routines.size());
    }
    for (auto routine : routines) {
        routine();
        std::lock_guard guard(lock);
        --signalsInFlight;
        signalsDone.notify_all();
    }
}

// --- Requests from ringtrak-sim ----------------------------------------------

std::string SimLine::handleRequest(const std::string& line) {
    // Runs on the server thread and takes `lock` for the whole request, so ring(), callEvent() and
    // status() must not take it again. Replies begin with OK, ERR or BUSY and end in a newline.
    std::vector<std::string> args = SimProtocol::words(line);
    std::lock_guard guard(lock);
    if (args.empty()) {
        return "ERR empty request\n";
    }
    const std::string& cmd = args[0];
    if (cmd == "ping") {
        return "OK registered\n";
    }
    if (cmd == "ring") {
        return ring(args);
    }
    if (cmd == "hangup" || cmd == "info" || cmd == "answer") {
        return callEvent(args);
    }
    if (cmd == "lost") {
        for (auto& [id, app] : applications) {
            app.lost = true;
            app.signalPending = true;
        }
        return "OK the next fetch reports lost messages\n";
    }
    if (cmd == "raw") {
        std::vector<uint8_t> bytes;
        // The words are joined before decoding, so that "raw 08 00" and "raw 0800" mean the same.
        std::string hex;
        for (size_t i = 1; i < args.size(); ++i) {
            hex += args[i];
        }
        if (!SimProtocol::fromHex(hex, bytes) || bytes.empty() || bytes.size() > 0xFFFF) {
            return "ERR raw needs 1 to 65535 bytes in hexadecimal\n";
        }
        size_t queued = 0;
        for (auto& [id, app] : applications) {
            // A full queue is not counted here and is marked as having lost a message; unlike
            // ring(), this request is not turned away as busy.
            queued += queueMessage(id, bytes);
        }
        return "OK " + std::to_string(bytes.size()) + " bytes queued for " +
               std::to_string(queued) + " application(s)\n";
    }
    if (cmd == "status") {
        return "OK " + status() + "\n";
    }
    return "ERR unknown request: " + cmd + "\n";
}

// ring <eaz octet, hex> <calling party number structure content, hex or "-">
std::string SimLine::ring(const std::vector<std::string>& args) {
    std::vector<uint8_t> eaz, number;
    if (args.size() != 3 || !SimProtocol::fromHex(args[1], eaz) || eaz.size() != 1 ||
        !(args[2] == "-" || SimProtocol::fromHex(args[2], number)) || number.size() > 255) {
        return "ERR ring needs an EAZ octet and at most 255 octets of number\n";
    }
    uint8_t octet = eaz[0];
    // The digit picks a bit of the EAZ mask: octet 0x33 is '3' and tests 1 << 3, so a mask of
    // 0x0008 hears it and 0x0004 does not.
    bool digit = octet >= '0' && octet <= '9';
    auto hears = [&](const Application& app) {
        // Offered to those who listen on that EAZ; an octet that is no digit
        // reaches everyone who listens at all, so that bad input can be tried.
        return app.listen && app.listen->eazMask != 0 &&
               (!digit || (app.listen->eazMask & (1u << (octet - '0'))));
    };
    // All queues are looked at before anything is queued, with `lock` held throughout, so a call
    // reaches every listening program or none.
    for (auto& [id, app] : applications) {
        if (hears(app) && app.queue.size() >= app.queueLimit) {
            return busy();
        }
    }
    // Taken before anyone is known to listen, so a ring that nobody hears uses up a PLCI too.
    // After 0xFFFF the numbers go on at 0x0101.
    uint16_t plci = nextPlci;
    nextPlci = static_cast<uint16_t>(nextPlci == 0xFFFF ? 0x0101 : nextPlci + 1);
    uint16_t msgNumber = nextNumber++;

    Call call{plci, {}, {}};
    for (auto& [id, app] : applications) {
        if (!hears(app)) {
            continue;
        }
        std::vector<uint8_t> m = header(id, IND << 8 | CONNECT, msgNumber);
        putWord(m, plci);
        m.push_back(0); // controller
        m.push_back(1); // service indicator: telephony
        m.push_back(0); // additional service indicator
        m.push_back(octet);
        // The length octet is why the number is limited to 255 octets above; "-" leaves it 0 with
        // no content.
        m.push_back(static_cast<uint8_t>(number.size()));
        m.insert(m.end(), number.begin(), number.end());
        setLength(m);
        call.recipients.push_back(id);
        queueMessage(id, std::move(m));
    }
    if (call.recipients.empty()) {
        return digit ? "ERR no application listens on EAZ " + std::string(1, char(octet)) +
                           "; nothing queued\n"
                     : "ERR no application listens; nothing queued\n";
    }
    calls.push_back(call);
    // A call forgotten here and hung up later is a stray indication, which
    // reaches every registered program, those it was offered to among them.
    if (calls.size() > KEPT_CALLS) {
        calls.pop_front();
    }
    char reply[32];
    std::snprintf(reply, sizeof reply, "OK 0x%04X\n", plci);
    return reply;
}

// A line does not drop what the network offers: while a program's queue is
// full the sender is told to try again, and nothing is queued or lost. Lost
// messages are what the `lost` command is for.
std::string SimLine::busy() {
    return "BUSY the program's queue is full\n";
}

std::string SimLine::callEvent(const std::vector<std::string>& args) {
    const std::string& what = args[0];
    const bool hangup = what == "hangup", answer = what == "answer";
    uint16_t plci = 0, info = bridge::NormalClearing;
    bool havePlci = false;
    std::vector<uint8_t> extension;
    // The PLCI may stand before or after the option. A word that fits neither, or a second PLCI,
    // ends in the error.
    for (size_t i = 1; i < args.size(); ++i) {
        if (hangup && args[i] == "info" && i + 1 < args.size() &&
            SimProtocol::parseWord(args[i + 1], info)) {
            ++i;
        } else if (answer && args[i] == "extension" && i + 1 < args.size() &&
                   SimProtocol::fromHex(args[i + 1], extension) && extension.size() <= 255) {
            ++i;
        } else if (!havePlci && SimProtocol::parseWord(args[i], plci)) {
            havePlci = true;
        } else {
            return "ERR " + what + " takes at most one PLCI" +
                   (hangup   ? ", and an info word"
                    : answer ? ", and an extension of at most 255 octets"
                             : "") +
                   "\n";
        }
    }
    auto call = calls.end();
    if (!havePlci) {
        if (calls.empty()) {
            return "ERR no call to " +
                   std::string(hangup   ? "hang up"
                               : answer ? "answer"
                                        : "inform") +
                   "\n";
        }
        // ring() appends, so the last entry is the latest call.
        call = calls.end() - 1;
        plci = call->plci;
    } else {
        call = std::find_if(calls.begin(), calls.end(),
                            [plci](const Call& c) { return c.plci == plci; });
    }
    // An unknown PLCI is a stray indication: everyone registered gets it.
    std::vector<uint16_t> recipients;
    if (call != calls.end()) {
        // The programs that were offered the call, less those released since, whatever they listen
        // to now.
        recipients = call->recipients;
    } else {
        for (auto& [id, app] : applications) {
            recipients.push_back(id);
        }
    }
    // The end of an answered call says first how long the talk was.
    const bool ended = hangup && call != calls.end() && call->answered;
    const size_t needed = ended ? 2 : 1;
    for (uint16_t id : recipients) {
        const Application& app = applications.at(id);
        // Asked of each recipient before a number is taken or a message queued, so that after BUSY
        // the sender can simply repeat the request.
        if (app.queue.size() + needed > std::max(app.queueLimit, needed)) {
            return busy();
        }
    }
    uint32_t talked = 0;
    if (ended) {
        // Whole seconds, cut off: 59.9 counts as 59. The steady clock keeps a change of the
        // system's time out of the result.
        talked = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - *call->answered)
                              .count());
    }
    const std::string_view extensionText(reinterpret_cast<const char*>(extension.data()),
                                         extension.size());
    // Every program hears the same message under the same number.
    const uint16_t endedNumber = ended ? nextNumber++ : 0;
    const uint16_t msgNumber = nextNumber++;
    for (uint16_t id : recipients) {
        if (ended) {
            queueMessage(id, bridge::callDetailsInd(id, endedNumber, plci,
                                                    bridge::CallDetail::Ended, talked, {}));
        }
        if (hangup) {
            queueMessage(id, bridge::capi11::disconnectInd(id, msgNumber, plci, info));
        } else if (answer) {
            queueMessage(id,
                         bridge::callDetailsInd(id, msgNumber, plci, bridge::CallDetail::Answered,
                                                0, extensionText));
        } else {
            // sizeof counts the terminating zero, so 15 - 1 gives the 14 octets that are sent.
            static const char display[] = "Simulated line";
            std::vector<uint8_t> m = header(id, IND << 8 | INFO, msgNumber);
            putWord(m, plci);
            putWord(m, 0x0028); // info number: display
            m.push_back(sizeof display - 1);
            m.insert(m.end(), display, display + sizeof display - 1);
            setLength(m);
            queueMessage(id, std::move(m));
        }
    }
    // The first answer starts the talk; a repeated one is passed on but does not start the time
    // anew.
    if (answer && call != calls.end() && !call->answered) {
        call->answered = std::chrono::steady_clock::now();
    }
    if (hangup && call != calls.end()) {
        // Hanging up the same PLCI again is then a stray indication and goes to every registered
        // program.
        calls.erase(call);
    }
    char reply[64];
    std::snprintf(reply, sizeof reply, "OK 0x%04X\n", plci);
    return reply;
}

// Builds one line of JSON, as the reply ends at its newline; the caller holds `lock`.
std::string SimLine::status() const {
    std::string out = "{\"registered\":";
    out += applications.empty() ? "false" : "true";
    out += ",\"manufacturer\":";
    appendJsonString(out, manufacturer());

    // Writes the members without braces, so that the same text serves at the top level and inside
    // each object of the list.
    auto describe = [](std::string& o, uint16_t id, const Application& app) {
        o += "\"applId\":" + std::to_string(id);
        o += ",\"signal\":";
        o += app.routine ? "true" : "false";
        o += ",\"listen\":";
        if (app.listen) {
            o += "{\"controller\":" + std::to_string(app.listen->controller) +
                 ",\"infoMask\":" + std::to_string(app.listen->infoMask) +
                 ",\"eazMask\":" + std::to_string(app.listen->eazMask) +
                 ",\"siMask\":" + std::to_string(app.listen->siMask) + "}";
        } else {
            o += "null";
        }
        o += ",\"put\":[";
        for (size_t i = 0; i < app.put.size(); ++i) {
            const PutRecord& r = app.put[i];
            o += i ? ",{" : "{";
            o += "\"command\":" + std::to_string(r.command);
            o += ",\"name\":";
            const char* name = messageName(r.command);
            o += name ? "\"" + std::string(name) + "\"" : "null";
            o += ",\"number\":" + std::to_string(r.number);
            o += ",\"plci\":" + (r.plci < 0 ? std::string("null") : std::to_string(r.plci));
            o += ",\"length\":" + std::to_string(r.length) + "}";
        }
        o += "],\"queued\":" + std::to_string(app.queue.size());
        o += ",\"lostPending\":";
        o += app.lost ? "true" : "false";
    };
    // The latest registration at the top, for the common case of one program.
    auto latest = applications.find(latestApplId);
    // The latest application may have been released while others remain; the top level then has no
    // applId and the list still shows the rest.
    if (latest != applications.end()) {
        out += ",";
        describe(out, latest->first, latest->second);
    }
    out += ",\"applications\":[";
    bool first = true;
    for (const auto& [id, app] : applications) {
        out += first ? "{" : ",{";
        first = false;
        describe(out, id, app);
        out += "}";
    }
    out += "]}";
    return out;
}
