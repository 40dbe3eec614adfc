#pragma once
// The client side of the program's test-control channel (app/TestControl.h):
// one request line, one reply line, one connection each.

#include <string>

struct E2eReply {
    // False when no agent answered: nothing listens, or it closed without a reply.
    bool answered = false;
    // True for "OK ...": `text` is the result; false for "ERR ...": the reason.
    bool ok = false;
    std::string text;
};

// Waits at most timeoutMs for the connection and the reply.
E2eReply e2eRequest(const std::string& socketPath, const std::string& line, int timeoutMs = 10000);

// The bytes of a base64 text, as the agent sends pictures; false when the
// text is not base64.
bool e2eDecodeBase64(const std::string& text, std::string& bytes);
