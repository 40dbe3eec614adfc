// ringtrak-test-ctl: one request to a running program's test agent, for
// scripts (the demo's screenshot, the README pictures).
//
//   ringtrak-test-ctl [--wait MS] REQUEST...
//
// The socket is $RINGTRAK_TEST_CONTROL. --wait retries until the agent
// answers or MS milliseconds have passed. Prints the result; exit code 0 for
// OK, 1 for a refused request, 2 when no agent answered.

#include "tests/support/E2eControl.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* socket = std::getenv("RINGTRAK_TEST_CONTROL");
    long waitMs = 0;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--wait") == 0) {
        waitMs = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (!socket || !*socket || first >= argc) {
        std::cerr
            << "usage: RINGTRAK_TEST_CONTROL=SOCKET ringtrak-test-ctl [--wait MS] REQUEST...\n";
        return 2;
    }
    std::string request;
    for (int i = first; i < argc; ++i) {
        request += (request.empty() ? "" : " ") + std::string(argv[i]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    E2eReply reply;
    for (;;) {
        reply = e2eRequest(socket, request);
        if (reply.answered || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reply.answered) {
        std::cerr << "ringtrak-test-ctl: " << reply.text << "\n";
        return 2;
    }
    if (!reply.text.empty()) {
        (reply.ok ? std::cout : std::cerr) << reply.text << "\n";
    }
    return reply.ok ? 0 : 1;
}
