// ringtrak-test-ctl: one request to a running program's test agent, for
// scripts (the demo's screenshot, the README pictures).
//
//   ringtrak-test-ctl [--wait MS] REQUEST...
//
// The socket is $RINGTRAK_TEST_CONTROL. --wait retries until the agent
// answers or MS milliseconds have passed. Prints the result; exit code 0 for
// OK, 1 for a refused request, 2 when no agent answered.
//
// "shot HWND FILE" and "screen FILE" save the picture that the agent sends
// back into FILE: the tool writes it with its own rights, the agent none.

#include "tests/support/E2eControl.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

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
    std::vector<std::string> words(argv + first, argv + argc);
    std::string file;
    if ((words[0] == "shot" && words.size() == 3) || (words[0] == "screen" && words.size() == 2)) {
        file = words.back();
        words.pop_back();
    }
    std::string request;
    for (const std::string& word : words) {
        request += (request.empty() ? "" : " ") + word;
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
    if (reply.ok && !file.empty()) {
        std::string png;
        if (!e2eDecodeBase64(reply.text, png)) {
            std::cerr << "ringtrak-test-ctl: the agent sent no picture\n";
            return 1;
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out.write(png.data(), std::streamsize(png.size())) || !out.flush()) {
            std::cerr << "ringtrak-test-ctl: cannot write " << file << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        return 0;
    }
    if (!reply.text.empty()) {
        (reply.ok ? std::cout : std::cerr) << reply.text << "\n";
    }
    return reply.ok ? 0 : 1;
}
