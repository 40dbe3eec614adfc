/*
 * Carries out one exchange on a Unix stream socket: connect, send a line, then read until the
 * other side closes, which marks the end of the reply. Failures come back as text in the reply and
 * not as test failures, so a caller can poll with it while the program is still starting. The
 * decoder turns base64 text from such a reply into bytes.
 */
#include "tests/support/E2eControl.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

E2eReply e2eRequest(const std::string& socketPath, const std::string& line, int timeoutMs) {
    E2eReply reply;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path exactly as long as the array is refused too, because its terminating zero must fit.
    if (socketPath.size() >= sizeof addr.sun_path) {
        reply.text = "the socket path is too long: " + socketPath;
        return reply;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reply.text = std::string("socket: ") + std::strerror(errno);
        return reply;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        reply.text = socketPath + ": " + std::strerror(errno);
        close(fd);
        return reply;
    }
    std::string out = line + "\n";
    for (size_t done = 0; done < out.size();) {
        // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end
        // the test process. A partial send moves `done` on and the rest follows.
        ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reply.text = std::string("send: ") + std::strerror(errno);
            close(fd);
            return reply;
        }
        done += size_t(n);
    }
    // Fixed once before the loop, so a reply that trickles in cannot extend the limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string in;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || (poll(&p, 1, int(left)) < 0 && errno != EINTR)) {
            reply.text = "no reply within " + std::to_string(timeoutMs) + " ms";
            close(fd);
            return reply;
        }
        // Nothing has arrived after an interrupted or expired poll; the next round works out the
        // time left.
        if (!p.revents) {
            continue;
        }
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        in.append(buf, size_t(n));
    }
    close(fd);
    // The newline proves that the reply is whole; one cut short counts as unanswered.
    if (in.empty() || in.back() != '\n') {
        reply.text = "the agent closed the connection without a reply";
        return reply;
    }
    in.pop_back();
    reply.answered = true;
    reply.ok = in.rfind("OK", 0) == 0;
    if (reply.ok) {
        // "OK 42" gives "42". A bare "OK" has only two characters, and substr(3) would throw on
        // it.
        reply.text = in.size() > 3 ? in.substr(3) : "";
    } else {
        reply.text = in.rfind("ERR ", 0) == 0 ? in.substr(4) : in;
    }
    return reply;
}

// "TWE=" gives "Ma": the digits 19 and 22 make 12 bits, the upper 8 are 77 ('M'), and the 4 left
// over join the next digit to make 97 ('a'). Line breaks are refused, and `bytes` may hold a
// partial result on false.
bool e2eDecodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    unsigned value = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        int digit = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (digit < 0 || padding) {
            return false;
        }
        // At most 12 bits are pending here, so the mask drops only bits already written and keeps
        // the value from overflowing.
        value = (value << 6 | unsigned(digit)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char(value >> bits & 0xFF);
        }
    }
    return (text.size() % 4) == 0 && padding <= 2;
}
