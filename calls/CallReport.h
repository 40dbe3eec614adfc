#pragma once
// What the call desk makes of the line's messages: one record per event,
// made once and handed to every sink, so that no output reads the line's
// bytes again.
//
// Plain values; a sink gets a const reference that lives for the call.

#include "history/CallTime.h"

#include <cstddef>
#include <optional>
#include <string>

// One ringing call (CONNECT_IND).
struct CallReport {
    enum Kind {
        // The phone book knows the number.
        KNOWN,
        // A plain number the phone book does not know: it may be named.
        UNKNOWN,
        // The call carries no number.
        ANONYMOUS,
        // The digits are cut short or hold bytes no number has: shown so
        // that nobody takes them for a number, never looked up nor named.
        DAMAGED,
    };

    // The digits as the line delivered them.
    std::string digits;
    // The number as the call line shows it: the digits when plain, else
    // with '?' for each byte that is not and "..." when cut.
    std::string number;
    // Every byte is one a number has, and the digits are whole.
    bool plain = true;
    bool whole = true;
    // Octet 3 of the calling party number, where the call carries one.
    std::optional<int> typeOctet;
    // The E.164 form in the user's number plan; empty when there is none.
    std::string e164;
    // The number to call back: as the plan writes the E.164 form, or the
    // number as shown.
    std::string dialBack;
    // The phone book's description, for a known caller.
    std::optional<std::string> caller;
    Kind kind = UNKNOWN;
    // The called number: its slot 0 to 9 (none for a byte beyond) and the
    // alias shown for it.
    std::optional<int> slot;
    std::string alias;
    // The line's own name as its latest state said it ("router
    // 192.168.178.1:1012"), or the driver's class when it reports none.
    std::string lineName;
    // The call's id on the line, where the message carries one.
    std::optional<int> plci;
    // When the desk read it.
    CallTime::Moment time{0, 0};
    // The caller as the call line shows it: the description, "Anonymous",
    // or the number.
    std::string callerText;
    // The call line as shown and logged: stamp, caller, " calling ", alias.
    std::string text;
    // Where callerText stands in text, in bytes: the part that gives way
    // when the window is too narrow for the line.
    std::size_t callerFrom = 0;
    std::size_t callerTo = 0;
};

// The end of a call (DISCONNECT_IND) by its PLCI.
struct CallEnd {
    int plci = 0;
    CallTime::Moment time{0, 0};
};

// A line state the driver reported that differs from the last one shown.
struct LineReport {
    int state = 0;
    // What the line is and its state in a user's words, "Line: router
    // 192.168.178.1:1012 connected", without a stamp.
    std::string stateText;
    // The line as shown and logged, with its stamp.
    std::string text;
};

// Messages the driver could not keep.
struct LossReport {
    // "<Message lost>" with its stamp.
    std::string text;
};
