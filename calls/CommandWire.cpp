/*
 * Packs the messages between launcher and runner into bytes and reads them back. A message is one
 * kind byte followed by its fields: numbers with the lowest byte first, texts with their length
 * before them, lists with their count. The read functions refuse a message of another kind, one
 * that is too short and one with bytes left over. send and receive carry one message per packet,
 * so the socket must keep packet boundaries.
 */
#include "calls/CommandWire.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/socket.h>

namespace CommandWire {

namespace {

// The lowest byte goes first, whatever the machine's own order: 258 in 4 bytes becomes 2, 1, 0, 0.
// The value must fit, as higher bits are dropped.
void putLength(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

void putText(std::string& out, std::string_view text) {
    putLength(out, text.size(), 4);
    out.append(text);
}

void putList(std::string& out, const std::vector<std::string>& items) {
    putLength(out, items.size(), 4);
    for (const std::string& item : items) {
        putText(out, item);
    }
}

// Takes fields off the front of a message. It only views the bytes, so the message must outlive
// it, and after a false answer the rest is not to be read on.
class Reader {
public:
    explicit Reader(std::string_view message) : rest(message) {}

    bool number(std::uint64_t& value, int bytes) {
        if (rest.size() < static_cast<std::size_t>(bytes)) {
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            // Without the unsigned char, a byte of 0x80 or more could turn negative and set all
            // the higher bits.
            value |= std::uint64_t(static_cast<unsigned char>(rest[i])) << (8 * i);
        }
        rest.remove_prefix(bytes);
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t length = 0;
        if (!number(length, 4) || length > rest.size()) {
            return false;
        }
        value.assign(rest.substr(0, length));
        rest.remove_prefix(length);
        return true;
    }
    bool list(std::vector<std::string>& items) {
        std::uint64_t count = 0;
        // Each item takes at least its length's four bytes.
        if (!number(count, 4) || count > rest.size() / 4) {
            return false;
        }
        // The count was checked first, so a wrong one cannot ask for a huge list: with 10 bytes
        // left, at most 2 items pass.
        items.resize(count);
        for (std::string& item : items) {
            if (!text(item)) {
                return false;
            }
        }
        return true;
    }
    bool done() const { return rest.empty(); }

private:
    std::string_view rest;
};

std::optional<Reader> opened(std::string_view message, Kind kind) {
    if (message.empty() || message.front() != kind) {
        return std::nullopt;
    }
    return Reader(message.substr(1));
}

} // namespace

std::string run(const CommandRunner::Run& run) {
    std::string out(1, RUN);
    // A negative timeout is sent as 0, as the field has no sign. The order of the fields from here
    // on must match readRun.
    putLength(out, static_cast<std::uint64_t>(std::max<long long>(0, run.timeout.count())), 8);
    putList(out, run.words);
    putList(out, run.environment);
    putText(out, run.input);
    putText(out, run.what);
    return out;
}

std::string settle(std::uint64_t number) {
    std::string out(1, SETTLE);
    putLength(out, number, 8);
    return out;
}

std::string say(const std::string& text) {
    std::string out(1, SAY);
    putText(out, text);
    return out;
}

std::string settled(std::uint64_t number) {
    std::string out(1, SETTLED);
    putLength(out, number, 8);
    return out;
}

char kindOf(std::string_view message) {
    return message.empty() ? 0 : message.front();
}

std::optional<CommandRunner::Run> readRun(std::string_view message) {
    auto reader = opened(message, RUN);
    CommandRunner::Run run;
    std::uint64_t timeout = 0;
    if (!reader || !reader->number(timeout, 8) || !reader->list(run.words) ||
        !reader->list(run.environment) || !reader->text(run.input) || !reader->text(run.what) ||
        !reader->done() ||
        timeout > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // A timeout above the largest signed 64-bit number is refused as well, since it would turn
        // negative in the cast below.
        return std::nullopt;
    }
    run.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout));
    return run;
}

std::optional<std::uint64_t> readNumber(std::string_view message, Kind kind) {
    auto reader = opened(message, kind);
    std::uint64_t number = 0;
    if (!reader || !reader->number(number, 8) || !reader->done()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> readSay(std::string_view message) {
    auto reader = opened(message, SAY);
    std::string text;
    if (!reader || !reader->text(text) || !reader->done()) {
        return std::nullopt;
    }
    return text;
}

int send(int socket, const std::string& message, bool wait) {
    for (;;) {
        // A peer that has gone gives EPIPE instead of a signal. Without wait, a full socket
        // answers EAGAIN at once, which the caller gets back as the result; 0 means sent.
        const ssize_t n = ::send(socket, message.data(), message.size(),
                                 MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (n >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Gives 1 with a message, 0 at the peer's end and -1 on an error. The length is looked up before
// the packet is taken, so only one thread may read the socket at a time.
int receive(int socket, std::string& message) {
    for (;;) {
        // The packet's whole length, whatever the buffer.
        const ssize_t length = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        // Every message has its kind byte: nothing read is the peer's end.
        if (length <= 0) {
            return length == 0 ? 0 : -1;
        }
        message.resize(static_cast<std::size_t>(length));
        const ssize_t n = ::recv(socket, message.data(), message.size(), 0);
        if (n < 0 && errno == EINTR) {
            // The packet was not taken, so starting over with the length finds it again.
            continue;
        }
        if (n < 0) {
            return -1;
        }
        message.resize(static_cast<std::size_t>(n));
        return 1;
    }
}

} // namespace CommandWire
