// The window as a sink of calls: the line shown on the status line, the
// frame raised or an identification asked for, each by posting. The desk
// has made the line and logged it.

#include "app/MainWindow.h"

#include "calls/CallStamp.h"

#include <cstring>
#include <ctime>
#include <mutex>

void MainWindow::stampLine(OString& target) {
    stampLine(target, std::time(nullptr));
}

void MainWindow::stampLine(OString& target, std::time_t when) {
    target.setText(CallStamp::of(when).c_str());
}

void MainWindow::showLine(const char* text, size_t shortenFrom, size_t shortenTo) {
    if (!text) {
        return;
    }
    std::lock_guard guard(lineLock);
    // A log that cannot be written does not keep the line from being shown.
    static_cast<void>(station.log().write(text));
    setText(text, shortenFrom, shortenTo);
    // The whole line, however much of it the window has room for.
    WinSetToolTip(hwndClient, text);
}

void MainWindow::showCurrentLine() {
    std::lock_guard guard(lineLock);
    showLine(line.getText());
}

void MainWindow::showMadeLine(const std::string& text, size_t shortenFrom, size_t shortenTo) {
    std::lock_guard guard(lineLock);
    line = text.c_str();
    setText(text.c_str(), shortenFrom, shortenTo);
    WinSetToolTip(hwndClient, text.c_str());
}

void MainWindow::callRang(const CallReport& call) {
    // A long caller gives way first: which of the user's numbers rang stays
    // in view.
    showMadeLine(call.text, call.callerFrom, call.callerTo);
    // A number the user never wants to see is shown and logged, nothing
    // more: no raise, no dialog, no alert, no count on the tray.
    if (call.blocked) {
        return;
    }
    if (call.kind == CallReport::KNOWN || call.kind == CallReport::ANONYMOUS) {
        // Raised by the window's own thread; the call is logged without
        // waiting for it. One request on its way serves every call until it
        // is handled.
        if (!raisePending.exchange(true) && !WinPostMsg(hwndClient, WM_RAISEFRAME, 0, 0)) {
            raisePending = false;
        }
    } else if (call.kind == CallReport::UNKNOWN) {
        char* copy = new char[call.number.size() + 1];
        std::memcpy(copy, call.number.c_str(), call.number.size() + 1);
        // Its E.164 form goes with it: the dialog refuses the number once the
        // book knows it in another writing.
        char* form = nullptr;
        if (!call.e164.empty()) {
            form = new char[call.e164.size() + 1];
            std::memcpy(form, call.e164.c_str(), call.e164.size() + 1);
        }
        if (!WinPostMsg(hwndClient, WM_IDENTIFYCALLER, MPFROMP(copy), MPFROMP(form))) {
            delete[] copy;
            delete[] form;
        }
    }
    alertCall(call);
}

void MainWindow::lineChanged(const LineReport& change) {
    lineState = change.state;
    showMadeLine(change.text);
}

void MainWindow::messageLost(const LossReport& loss) {
    showMadeLine(loss.text);
}
