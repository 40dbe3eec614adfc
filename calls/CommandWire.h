#pragma once
// What the program and its command runner process (run-command) say to each
// other, one message a packet of a sequenced-packet socket: a kind byte,
// then the fields, each a 32-bit little-endian length and its bytes (a list:
// its count, then its items).
//
//   program → runner:  RUN (a run), SETTLE (a number)
//   runner → program:  SAY (a text to say), SETTLED (the number of a SETTLE
//                      whose runs have all ended)
//
// A message that does not read whole and exactly is refused, never half
// taken.

#include "calls/CommandRunner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CommandWire {

enum Kind : char { RUN = 'R', SETTLE = 'S', SAY = 'T', SETTLED = 'D' };

std::string run(const CommandRunner::Run& run);
std::string settle(std::uint64_t number);
std::string say(const std::string& text);
std::string settled(std::uint64_t number);

// The kind of a message, or 0 for an empty one.
char kindOf(std::string_view message);
std::optional<CommandRunner::Run> readRun(std::string_view message);
std::optional<std::uint64_t> readNumber(std::string_view message, Kind kind);
std::optional<std::string> readSay(std::string_view message);

// Sends one message: 0, or the error (EAGAIN when it would wait and may not,
// EPIPE when the peer has gone, EMSGSIZE when it is too large to send).
int send(int socket, const std::string& message, bool wait);
// Receives one message into message: 1, or 0 when the peer has gone, or -1
// on an error.
int receive(int socket, std::string& message);

} // namespace CommandWire
