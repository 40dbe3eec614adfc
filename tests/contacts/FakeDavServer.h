#pragma once
// An HTTP server of the tests' own on 127.0.0.1 that answers each request
// as a test says: garbage, errors, redirects without end, answers without
// end. One connection at a time, one thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeRequest {
    std::string method, path, body;
    // The request line and headers.
    std::string head;
    std::chrono::steady_clock::time_point at;
};

struct FakeAnswer {
    FakeAnswer(int status = 207, std::string body = {}, std::string headers = {},
               unsigned long long endless = 0)
        : status(status), body(std::move(body)), headers(std::move(headers)), endless(endless) {}
    int status = 207;
    std::string body;
    // Extra header lines, each ending in "\r\n".
    std::string headers;
    // Non-zero: this many bytes of filler follow, announced by Content-Length.
    unsigned long long endless = 0;
    // No answer at all until the server is destroyed.
    bool silent = false;
};

class FakeDavServer {
public:
    explicit FakeDavServer(std::function<FakeAnswer(const FakeRequest&)> answer);
    ~FakeDavServer();
    std::string url(const std::string& path = "/") const;
    std::vector<FakeRequest> requests() const;

private:
    void serve();
    std::function<FakeAnswer(const FakeRequest&)> answer;
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    std::vector<FakeRequest> seen;
    std::thread thread;
};
