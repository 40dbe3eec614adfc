#include "app/MainWindow.h"

#include "app/CallLog.h"
#include "capi/OCapi11.h"
#include "dialogs/LogLastDlg.h"
#include "numbers/NumberPlan.h"
#include "phonebook/Phonebook.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// The bytes calling numbers are made of. Any other byte comes from a damaged
// or foreign line, and could end a line of the log or split an entry of the
// phone book.
bool isPlainByte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
}

bool isPlainNumber(const char* digits) {
    for (const char* c = digits ? digits : ""; *c; ++c) {
        if (!isPlainByte(*c)) {
            return false;
        }
    }
    return true;
}

// Every byte that is not plain as '?'; a number cut short ends in "...".
OString shownNumber(const char* digits, BOOL whole) {
    std::string text(digits ? digits : "");
    for (char& c : text) {
        if (!isPlainByte(c)) {
            c = '?';
        }
    }
    if (!whole) {
        text += "...";
    }
    return OString(text.c_str());
}

} // namespace

void MainWindow::stampLine(OString& target) {
    stampLine(target, std::time(nullptr));
}

void MainWindow::stampLine(OString& target, std::time_t when) {
    // The asctime form, in English whatever the locale says. The text of the
    // latest second is kept: calls in a burst share it.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static std::mutex stampLock;
    static std::time_t stampSecond = -1;
    static char stamp[100];

    std::lock_guard guard(stampLock);
    if (when != stampSecond) {
        // localtime_r: the history's clock reads the local time on the
        // monitor thread at the same moment.
        std::tm local{};
        localtime_r(&when, &local);
        std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d %d  ",
                      days[unsigned(local.tm_wday) % 7], months[unsigned(local.tm_mon) % 12],
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      local.tm_year + 1900);
        stampSecond = when;
    }
    target.setText(stamp);
}

void MainWindow::showLine(const char* text, size_t shortenFrom, size_t shortenTo) {
    if (!text) {
        return;
    }
    std::lock_guard guard(lineLock);
    if (const char* name = logFileName.getText(); name && *name) {
        // A log that cannot be written does not keep the line from being shown.
        static_cast<void>(CallLog(name).append(text));
    }
    setText(text, shortenFrom, shortenTo);
    // The whole line, however much of it the window has room for.
    WinSetToolTip(hwndClient, text);
}

void MainWindow::lookUpCaller(OString& number, const char* e164) {
    BOOL found = FALSE;
    if (number.length() == 0) {
        number = "Anonymous";
        found = TRUE;
    } else if (Phonebook* book = phonebook.load()) {
        OString description;
        if (book->lookUp(number.getText(), e164, description)) {
            number = description;
            found = TRUE;
        }
    }
    if (found) {
        // Raised by the window's own thread: the request is queued before
        // the line is shown, and the call is logged without waiting for it.
        // One request on its way serves every call until it is handled.
        if (!raisePending.exchange(true) && !WinPostMsg(hwndClient, WM_RAISEFRAME, 0, 0)) {
            raisePending = false;
        }
        return;
    }
    char* copy = new char[number.length() + 1];
    std::memcpy(copy, number.getText(), number.length() + 1);
    // Its E.164 form goes with it: the dialog refuses the number once the
    // book knows it in another writing.
    char* form = nullptr;
    if (e164 && *e164) {
        form = new char[std::strlen(e164) + 1];
        std::memcpy(form, e164, std::strlen(e164) + 1);
    }
    if (!WinPostMsg(hwndClient, WM_IDENTIFYCALLER, MPFROMP(copy), MPFROMP(form))) {
        delete[] copy;
        delete[] form;
    }
}

void MainWindow::reportCall(const char* digits, BYTE eazOctet, BOOL whole, int typeOctet) {
    const bool plain = whole && isPlainNumber(digits);
    // A number that is not plain is shown so that nobody takes it for a
    // number: it is neither looked up nor offered for naming, and no byte of
    // it can break a line of the log or of the phone book.
    const OString number(plain ? OString(digits) : shownNumber(digits, whole));
    OString caller(number);
    // The number to call back: as the plan writes it where the number has
    // an E.164 form, as delivered otherwise.
    OString dialBack(number);
    std::string e164;
    if (plain) {
        if (std::shared_ptr<const NumberPlan> plan = numbers.load()) {
            e164 = plan->toE164(number.getText() ? number.getText() : "", typeOctet);
            if (!e164.empty()) {
                dialBack = plan->dialBack(e164).c_str();
            }
        }
        lookUpCaller(caller, e164.c_str());
    }
    char alias[OCapi11::ALIAS_SIZE];
    capi.load()->copyAlias(eazOctet & 0x0F, alias);
    OString shown;
    {
        std::lock_guard guard(lineLock);
        stampLine(line);
        const size_t callerFrom = line.length();
        line.append(caller);
        const size_t callerTo = line.length();
        line.append(" calling ");
        line.append(alias);
        // A long caller gives way first: which of the user's numbers rang
        // stays in view.
        showLine(line.getText(), callerFrom, callerTo);
        shown = line;
    }
    // An unknown caller is shown in the notification as one dials it back.
    const bool unknown = plain && caller == number;
    alertCall(shown.getText(), unknown ? dialBack.getText() : caller.getText(), alias,
              plain ? number.getText() : "", e164.c_str());
    publishCall(number, caller, eazOctet, alias);
    recordCall(number, caller, eazOctet, alias);
    // The list takes the call on the main thread, later; this only queues it.
    lastCalls->addCall(shown.getText(), caller.getText(), dialBack.getText(), number.getText(),
                       e164.c_str());
}
