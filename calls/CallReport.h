#pragma once
// What the call desk makes of the line's messages: one record per event,
// made once and handed to every sink, so that no output reads the line's
// bytes again.
//
// Plain values; a sink gets a const reference that lives for the call.

#include "history/CallTime.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// One ringing call (CONNECT_IND). The desk shares each report it hands out,
// so that a sink that keeps a call for later may share it too
// (weak_from_this) instead of copying its texts.
struct CallReport : std::enable_shared_from_this<CallReport> {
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
    // The phone book's description, for a known caller, or the contact's
    // name an address book gave.
    std::optional<std::string> caller;
    // Which address book named the caller ("Work (CardDAV)"); empty when
    // the phone book file did, or nobody.
    std::string callerSource;
    // The caller's name as the network sent it (a SIP display name), masked
    // like every text of the line; never the call line's caller, which keeps
    // the number. Set only on the reports of callChanged and callEnded.
    std::string networkName;
    // The block list holds the number: logged and stored, nothing else.
    bool blocked = false;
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

// What became of a call.
enum class CallOutcome {
    // Still ringing (or being talked, see CallChange::answered).
    RINGING,
    // Nobody took it, here or on any other terminal.
    MISSED,
    // Another terminal or extension took it.
    ANSWERED,
    // The line never said: no end within the limit, or the line was lost.
    UNKNOWN,
};

// The word for an outcome in files and messages: "missed", "answered",
// "unknown", and "" while ringing.
const char* outcomeWord(CallOutcome outcome);

// News of a ringing call between its ring and its end: the line said it was
// answered, or sent the caller's name.
struct CallChange {
    enum What { ANSWERED, NAMED };
    What what = ANSWERED;
    CallTime::Moment time{0, 0};
    // The ring's report, with networkName as known now.
    std::shared_ptr<const CallReport> call;
    // ANSWERED: the extension or terminal the line named; may be empty.
    std::string answeredBy;
};

// The end of a call the desk saw ring (DISCONNECT_IND, the limit, or the
// line lost): one per call, never a second.
struct CallEnd {
    int plci = 0;
    CallTime::Moment time{0, 0};
    CallOutcome outcome = CallOutcome::UNKNOWN;
    // From the ring to the answer, or to the end when nobody answered.
    double ringSeconds = 0;
    // The talk's length as the line said it; none when it did not.
    std::optional<long> talkSeconds;
    // Who took it, where the line named it.
    std::string answeredBy;
    // The ring's report, with networkName as known at the end.
    std::shared_ptr<const CallReport> call;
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
