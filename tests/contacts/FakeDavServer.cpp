/*
 * Serves HTTP/1.1 over a loopback socket from one background thread, with the answers supplied by
 * a function the test passes in. The thread accepts a connection, collects one request at a time
 * from it, records the request under the lock and then sends what the function returns. A
 * connection stays open for further requests until the client closes it or an answer ends it. The
 * destructor sets the stop flag, which the thread's waiting loops look at, and joins the thread
 * before the listener is closed.
 */
#include "tests/contacts/FakeDavServer.h"

#include "tests/support/LoopbackListener.h"

#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// send() may take just a part, so the rest is offered again until all is out. MSG_NOSIGNAL turns a
// client that has hung up into a false return; without it SIGPIPE could end the test program.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

FakeDavServer::FakeDavServer(std::function<FakeAnswer(const FakeRequest&)> answer)
    : answer(std::move(answer)) {
    // The listener and its port have to be ready before the thread starts, as serve() polls the
    // one and url() builds on the other.
    listener = listenOnLoopback(port, 16, "the fake CardDAV server");
    thread = std::thread([this] { serve(); });
}

// The order matters: the thread may still be polling the listener, so it is closed after the join.
FakeDavServer::~FakeDavServer() {
    stop = true;
    thread.join();
    ::close(listener);
}

std::string FakeDavServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Returns a copy, since the thread may append to the list as soon as the lock is released.
std::vector<FakeRequest> FakeDavServer::requests() const {
    std::lock_guard hold(lock);
    return seen;
}

void FakeDavServer::serve() {
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        // The short timeout lets the loop look at the stop flag about every 50 ms when no client
        // comes.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        // Lives as long as the connection: bytes read beyond one request are the start of the
        // next.
        std::string in;
        bool open = true;
        while (open && !stop) {
            // One request: headers, then Content-Length bytes.
            size_t headEnd;
            while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
                pollfd r{fd, POLLIN, 0};
                char buffer[65536];
                if (::poll(&r, 1, 100) <= 0) {
                    if (stop) {
                        break;
                    }
                    continue;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                in.append(buffer, static_cast<size_t>(n));
            }
            // Without this check a headEnd of npos, left by a break above, would be used as a
            // position.
            if (!open || stop) {
                break;
            }
            const std::string head = in.substr(0, headEnd);
            size_t length = 0;
            for (const char* name : {"Content-Length:", "content-length:"}) {
                const auto at = head.find(name);
                if (at != std::string::npos) {
                    // stoul skips the blank after the colon and stops at the line's end. A request
                    // with neither spelling counts as one without a body.
                    length = std::stoul(head.substr(at + std::strlen(name)));
                }
            }
            // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and length 42, 146 bytes are
            // needed.
            while (in.size() < headEnd + 4 + length) {
                char buffer[65536];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                in.append(buffer, static_cast<size_t>(n));
            }
            if (!open) {
                break;
            }
            FakeRequest request;
            const auto space = head.find(' ');
            const auto space2 = head.find(' ', space + 1);
            request.method = head.substr(0, space);
            // In "PROPFIND /book/ HTTP/1.1" the blanks are at 8 and 15, which leaves the 6
            // characters of the path.
            request.path = head.substr(space + 1, space2 - space - 1);
            request.body = in.substr(headEnd + 4, length);
            request.head = head;
            request.at = std::chrono::steady_clock::now();
            in.erase(0, headEnd + 4 + length);
            {
                // Recorded before the answer goes out, so a client that has its answer finds the
                // request listed. The lock is released before the test's function runs, which may
                // therefore call requests() itself.
                std::lock_guard hold(lock);
                seen.push_back(request);
            }
            const FakeAnswer a = answer(request);
            if (a.silent) {
                while (!stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                break;
            }
            // With endless set, this announces the filler's size and the body is not sent.
            const unsigned long long size = a.endless ? a.endless : a.body.size();
            std::string out =
                "HTTP/1.1 " + std::to_string(a.status) + " Answer\r\n" + a.headers +
                "Content-Type: application/xml\r\nContent-Length: " + std::to_string(size) +
                "\r\n\r\n";
            if (!a.endless) {
                out += a.body;
            }
            if (!sendAll(fd, out.data(), out.size())) {
                break;
            }
            if (a.endless) {
                // The filler goes out in blocks of 64 KiB, so even a huge answer is not built in
                // memory. A failed send leaves the inner loop, and the break after it closes the
                // connection.
                const std::string filler(1 << 16, 'x');
                for (unsigned long long sent = 0; sent < a.endless && !stop;
                     sent += filler.size()) {
                    if (!sendAll(fd, filler.data(), filler.size())) {
                        break;
                    }
                }
                break;
            }
        }
        ::close(fd);
    }
}
