// A listening TCP socket on 127.0.0.1 for the fake peers of the tests.
#ifndef RINGTRAK_TESTS_LOOPBACK_LISTENER_H
#define RINGTRAK_TESTS_LOOPBACK_LISTENER_H

#include <cstdint>

// Listens on `port` (0: an ephemeral one) and stores the port in `port`.
// Throws std::runtime_error naming `who` when the port cannot be had; a
// restarted fake takes its old port back (SO_REUSEADDR).
int listenOnLoopback(uint16_t& port, int backlog, const char* who);

#endif
