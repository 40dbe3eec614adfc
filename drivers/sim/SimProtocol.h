#pragma once
// What the simulated line's driver and its tool agree on: where the control
// socket lives and how requests and replies look on it.
//
// A client connects, writes one request line ("ring 30 0181323334\n") and
// reads one reply line: "OK <text>" or "ERR <reason>". The driver closes the
// connection after the reply. Binary data (the calling party number, raw
// messages) travels as hexadecimal so that a request is always one line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SimProtocol {
public:
    // $RINGTRAK_SIM_SOCKET, else $XDG_RUNTIME_DIR/ringtrak-sim.sock, else
    // ringtrak-sim.sock in a folder of the user's own, ringtrak-<uid> in
    // $TMPDIR or /tmp. In a shared /tmp another user could put a socket of
    // their own where ours goes, so that folder is used only when it is a
    // directory (not a link) that we own with mode 0700; `create` makes it
    // when it is missing. False, with the reason in `why`, when the folder
    // cannot be trusted.
    static bool socketPath(bool create, std::string& path, std::string& why);

    // Two lower-case digits per byte, no separators.
    static std::string toHex(const uint8_t* data, size_t size);
    // Pairs of hexadecimal digits; blanks between pairs are allowed. False on
    // an odd digit count or anything that is not a digit.
    static bool fromHex(std::string_view text, std::vector<uint8_t>& out);

    // Splits a line at runs of blanks and tabs.
    static std::vector<std::string> words(std::string_view line);

    // A 16-bit value written as 0x-prefixed hexadecimal or as decimal.
    static bool parseWord(std::string_view text, uint16_t& value);

    // The longest request a driver accepts; a raw message of 65535 bytes fits.
    static constexpr size_t MAX_REQUEST = 256 * 1024;
};
