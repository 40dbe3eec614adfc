/*
 * Serves CAPI messages over TCP from a set of canned answers. One thread accepts connections and
 * gives each its own serving thread, which reads a length-prefixed message, records or answers it
 * under the shared lock, wakes the waiters and then writes the reply. The connection that last
 * registered successfully becomes the target for messages a test sends. Stopping wakes the blocked
 * threads through their sockets, joins them and closes the descriptors last; the port number and
 * the records stay for the next start.
 */
#include "FakeRemoteCapi.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// CAPI fields are little-endian: the bytes 08 11 give 0x1108. The frame prefix read in serve() has
// the opposite order.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

void add16(std::vector<uint8_t>& m, uint16_t v) {
    m.push_back(uint8_t(v));
    m.push_back(uint8_t(v >> 8));
}

// Low half first, so 3 is appended as 03 00 00 00.
void add32(std::vector<uint8_t>& m, uint32_t v) {
    add16(m, uint16_t(v));
    add16(m, uint16_t(v >> 16));
}

// The header of a control reply: the client looks only at the command bytes.
std::vector<uint8_t> controlHeader(uint8_t command) {
    return {0, 0, 0, 0, command, 0xFF, 0, 0};
}

// TCP keeps no message borders, so one recv() may bring part of a message; this loops until n
// bytes are there. False means an error or that the peer closed, also halfway through.
bool readAll(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t got = recv(fd, data, n, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        data += got;
        n -= size_t(got);
    }
    return true;
}

} // namespace

// Shared by the connection list, its serving thread and perhaps the application pointer. The
// descriptor stays open until stop(), even after the peer has gone, so its number cannot be reused
// by another socket meanwhile.
struct FakeRemoteCapi::Connection {
    int fd;
    // Held for a whole frame, because a serving thread and a test's send() may write to the same
    // connection at once.
    std::mutex writing;
};

FakeRemoteCapi::FakeRemoteCapi() {
    bindListener(0);
}

FakeRemoteCapi::~FakeRemoteCapi() {
    stop();
}

void FakeRemoteCapi::bindListener(uint16_t port) {
    listenPort = port;
    listenFd = listenOnLoopback(listenPort, 16, "fake remote CAPI");
    acceptor = std::thread([this] { acceptLoop(); });
}

void FakeRemoteCapi::writeConfig(const std::string& home) const {
    std::ofstream(home + "/.capi20rc")
        << "REMOTE rcapi 127.0.0.1 " << listenPort << "\nTRACELEVEL 0\n";
}

void FakeRemoteCapi::stop() {
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(lock);
        if (listenFd < 0)
            return;
        // shutdown() wakes the threads blocked in accept() and recv().
        shutdown(listenFd, SHUT_RDWR);
        for (auto& c : connections)
            shutdown(c->fd, SHUT_RDWR);
    }
    // The lock is free here, as acceptLoop() needs it to file a connection. Once this thread has
    // ended, nothing adds to the list of servers.
    acceptor.join();
    {
        std::lock_guard guard(lock);
        // Moved out so that the joins below run without the lock, which serve() takes for each
        // message.
        finished.swap(servers);
    }
    for (auto& t : finished)
        t.join();
    std::lock_guard guard(lock);
    for (auto& c : connections)
        close(c->fd);
    connections.clear();
    application.reset();
    close(listenFd);
    listenFd = -1;
}

void FakeRemoteCapi::start() {
    bindListener(listenPort);
}

void FakeRemoteCapi::acceptLoop() {
    while (true) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard guard(lock);
        ++accepted;
        connections.push_back(connection);
        // The thread holds its own reference to the connection. It is added under the lock because
        // stop() swaps this list.
        servers.emplace_back([this, connection] { serve(connection); });
    }
}

void FakeRemoteCapi::reply(Connection& connection, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> frame;
    // The prefix is big-endian and counts its own two bytes: a 10-byte registration reply has
    // length 12 and goes out after 00 0C.
    const uint16_t length = uint16_t(message.size() + 2);
    frame.push_back(uint8_t(length >> 8));
    frame.push_back(uint8_t(length));
    frame.insert(frame.end(), message.begin(), message.end());
    std::lock_guard guard(connection.writing);
    (void)!::send(connection.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

void FakeRemoteCapi::serve(std::shared_ptr<Connection> connection) {
    while (true) {
        uint8_t prefix[2];
        if (!readAll(connection->fd, prefix, 2))
            return;
        const size_t length = size_t(prefix[0] << 8 | prefix[1]);
        // Two prefix bytes plus the 8-byte CAPI header are the least accepted, which makes m[4]
        // and m[5] valid below. Anything shorter ends this connection's thread.
        if (length < 2 + 8)
            return;
        std::vector<uint8_t> m(length - 2);
        if (!readAll(connection->fd, m.data(), m.size()))
            return;
        const uint8_t command = m[4], subcommand = m[5];
        std::vector<uint8_t> answer;
        std::unique_lock guard(lock);
        if (subcommand == 0xFF && command == 0xF2 && m.size() >= 20) {
            // Recorded even when the registration is then refused, so tests can count the
            // attempts.
            registered.push_back({le16(&m[14]), le16(&m[16]), le16(&m[18])});
            answer = controlHeader(0xF3);
            // A refusal is a nonzero result, and the previous target of send() is left as it was.
            add16(answer, refusing ? 0x1108 : 0);
            if (!refusing)
                application = connection;
        } else if (subcommand == 0xFF && command == 0xFA) {
            answer = controlHeader(0xFB);
            answer.push_back(0);
            std::string text = manufacturer;
            // The field has a fixed width: shorter text is padded with zeros and longer text is
            // cut, without a final zero.
            text.resize(64, '\0');
            answer.insert(answer.end(), text.begin(), text.end());
        } else if (subcommand == 0xFF && command == 0xFC) {
            answer = controlHeader(0xFD);
            answer.push_back(0);
            for (uint32_t v : version)
                add32(answer, v);
        } else if (subcommand == 0xFF && command == 0xFE) {
            answer = controlHeader(0xFF);
            answer.push_back(0);
            std::string text = serial;
            text.resize(16, '\0');
            answer.insert(answer.end(), text.begin(), text.end());
        } else if (subcommand == 0xFF && command == 0xE0) {
            answer = controlHeader(0xE1);
            add16(answer, 0);
            add16(answer, controllers);
            // Pads the answer to a fixed size: 8 header bytes, 2 of result, 2 of count and 62
            // zeros make 74.
            answer.resize(answer.size() + 62, 0);
        } else {
            received.push_back(m);
            // The size check covers m[11], the last byte copied. Bytes 2-3 and 6-7 return the
            // application id and message number, by which a client matches the confirmation to its
            // request.
            if (command == 0x05 && subcommand == 0x80 && m.size() >= 12) {
                // LISTEN_CONF: the request's controller, Info 0.
                answer = {14,   0,    m[2], m[3],  0x05,  0x81, m[6],
                          m[7], m[8], m[9], m[10], m[11], 0,    0};
            }
        }
        changed.notify_all();
        // The reply is written without the shared lock, so a slow client does not hold up the
        // other threads.
        guard.unlock();
        if (!answer.empty())
            reply(*connection, answer);
    }
}

// Open connections and the connection count are kept, but send() returns false until an
// application registers again.
void FakeRemoteCapi::reset() {
    std::lock_guard guard(lock);
    manufacturer = "FakeRemote CAPI";
    serial = "1234567";
    version[0] = 2, version[1] = 0, version[2] = 3, version[3] = 1;
    controllers = 1;
    refusing = false;
    registered.clear();
    received.clear();
    application.reset();
}

void FakeRemoteCapi::setManufacturer(std::string text) {
    std::lock_guard guard(lock);
    manufacturer = std::move(text);
}

void FakeRemoteCapi::setSerialNumber(std::string text) {
    std::lock_guard guard(lock);
    serial = std::move(text);
}

void FakeRemoteCapi::setVersion(uint32_t capiMajor, uint32_t capiMinor, uint32_t major,
                                uint32_t minor) {
    std::lock_guard guard(lock);
    version[0] = capiMajor;
    version[1] = capiMinor;
    version[2] = major;
    version[3] = minor;
}

void FakeRemoteCapi::setControllers(uint16_t count) {
    std::lock_guard guard(lock);
    controllers = count;
}

void FakeRemoteCapi::refuseRegistrations(bool refuse) {
    std::lock_guard guard(lock);
    refusing = refuse;
}

std::vector<FakeRemoteCapi::Registration> FakeRemoteCapi::registrations() const {
    std::lock_guard guard(lock);
    return registered;
}

std::vector<std::vector<uint8_t>> FakeRemoteCapi::messages() const {
    std::lock_guard guard(lock);
    return received;
}

// The condition runs with the lock held, so it must read the fields directly: calling messages()
// or registrations() from it would lock the same mutex twice.
bool FakeRemoteCapi::waitUntil(const std::function<bool()>& done) const {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), done);
}

bool FakeRemoteCapi::waitForMessages(const std::function<bool(const Messages&)>& done) const {
    return waitUntil([&] { return done(received); });
}

size_t FakeRemoteCapi::connectionCount() const {
    std::lock_guard guard(lock);
    return accepted;
}

bool FakeRemoteCapi::waitForRegistrations(size_t n) const {
    // The count outlives stop(), the application does not: after one registration and a restart,
    // waiting for 1 still blocks until a client registers anew.
    return waitUntil([&] { return registered.size() >= n && application; });
}

bool FakeRemoteCapi::send(std::vector<uint8_t> message) {
    std::shared_ptr<Connection> target;
    {
        std::lock_guard guard(lock);
        target = application;
    }
    if (!target)
        return false;
    if (message.size() >= 2) {
        // Fills in the total length of the CAPI header, low byte first, so callers may leave these
        // two bytes at any value. 20 bytes give 14 00.
        message[0] = uint8_t(message.size());
        message[1] = uint8_t(message.size() >> 8);
    }
    reply(*target, message);
    return true;
}
