#pragma once
// "Last calls": one line per call since start-up (or since the last Clear),
// the most recent MAX_CALLS of them, in a list box; a double click, or
// Enter, on a line shows who called from which number. The chosen call's
// caller can be named (the identification dialog) and its number copied to
// the clipboard.
//
// Created hidden once at start-up and owned by the main window for its whole
// life: the window is only shown and hidden. A close request from the window
// manager does not end it either: the dialog stays bound to this object (see
// the dialog procedure in LogLastDlg.cpp), so its buttons and list keep
// working; Escape does nothing.
//
// The n-th list line (from 0) belongs to the (n+1)-th entry of calls. addCall
// comes from the monitor thread, which must never wait for the main thread;
// Clear and the double click run on the main thread. So addCall only queues
// the call under its own lock and, when the queue was empty, posts one
// message; the main thread takes everything queued, and appends each entry
// and its line together under the lock of calls. Lines and entries therefore
// change only on the main thread, and always in pairs.
//
// A call's answer, the caller's name from the network and its end come
// later, queued the same way behind the call, and change its entry's
// details; a call that is no longer listed is left alone.
//
// Each call beyond MAX_CALLS takes the oldest line and its entry away, so a
// program that runs for months holds no more than that.

#include "calls/CallSink.h"
#include "dialogs/DialogHost.h"
#include "lib/pm/ODialog.h"
#include "lib/pm/OListBox.h"
#include "phonebook/Phonebook.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

class LogLastDlg : public ODialog, public CallSink {
public:
    static constexpr const char* HINT = "Double click on a message for caller details.";
    // Well below the list box's 16-bit line numbers.
    static constexpr ULONG MAX_CALLS = 5000;

    // Builds the dialog hidden, on the main thread.
    explicit LogLastDlg(DialogHost* mainWindow);
    ~LogLastDlg() override;

    const char* className() const override { return "LogLastDlg"; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

    // Any thread; never waits for the main thread. line is the call line as
    // shown and logged, caller the caller's text, number the number to call
    // back, written as the details show it (empty or null when the call had
    // none); the entry of a line keeps it as its number. callingNumber is
    // the number as the call line showed it, which "Name this caller"
    // offers; null: the same as number. e164 is its E.164 form (null or
    // empty: none), by which the phone book may know it in another writing.
    // The call reaches the list once the main thread has its message;
    // nothing is added once the dialog window is gone.
    void addCall(const char* line, const char* caller, const char* number,
                 const char* callingNumber = nullptr, const char* e164 = nullptr);
    // The list as a sink of calls: each call added as it was shown, with
    // the number to call back, the number as the line showed it and its
    // E.164 form.
    void callRang(const CallReport& call) override;
    // What became of a listed call since: answered, named by the network,
    // ended; its details say so. Any thread, never waits, as addCall.
    void callChanged(const CallChange& change) override;
    void callEnded(const CallEnd& end) override;

private:
    struct Call;
    struct Update;

    // Queues a call or an update and posts for them (see addCall).
    void queue(std::unique_ptr<Call> call);
    void apply(const Update& update);

    // Main thread: every queued call into the list, in the order queued.
    void takeCalls();
    void takeCall(Call& call);
    void showDetails();
    void clear();
    void showHint();
    // The chosen line's call's own number: "Name this caller..." offers the
    // identification dialog for it, "Copy number" puts the number the
    // details show on the clipboard.
    void nameCaller();
    void copyNumber();
    // The block list's dialog for the chosen call's number.
    void blockCaller();

    OListBox callList;
    // The entries of the lines; never loaded or saved. Its guard() is the lock.
    Phonebook calls;
    // The entries of calls that hear of their end, by PLCI and ring time, so
    // that news of a call is not looked for along the whole list; kept with
    // `calls`, under its guard.
    std::map<std::pair<int, long long>, PhoneEntry*> trackedCalls;
    DialogHost* mainWindow;

    // Calls handed over and not yet taken, at most MAX_CALLS of them, and
    // whether a message to take them is on its way. Guarded by queueLock,
    // which is never held across a call of the windowing layer.
    std::mutex queueLock;
    std::deque<std::unique_ptr<Call>> queued;
    bool takePosted = false;
};
