#include "app/MainWindow.h"

#include "capi/OCapi11.h"
#include "dialogs/LogLastDlg.h"
#include "phonebook/Phonebook.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

void MainWindow::stampLine(OString& target) {
    stampLine(target, std::time(nullptr));
}

void MainWindow::stampLine(OString& target, std::time_t when) {
    // The asctime form, in English whatever the locale says. The text of the
    // latest second is kept: calls in a burst share it, and localtime's
    // result, which is shared by every caller, is read under the lock anyway.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static std::mutex stampLock;
    static std::time_t stampSecond = -1;
    static char stamp[100];

    std::lock_guard guard(stampLock);
    if (when != stampSecond) {
        std::tm local{};
        if (const std::tm* t = std::localtime(&when)) {
            local = *t;
        }
        std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d %d  ",
                      days[unsigned(local.tm_wday) % 7], months[unsigned(local.tm_mon) % 12],
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      local.tm_year + 1900);
        stampSecond = when;
    }
    target.setText(stamp);
}

void MainWindow::showLine(const char* text) {
    if (!text) {
        return;
    }
    std::lock_guard guard(lineLock);
    if (const char* name = logFileName.getText(); name && *name) {
        // Opened for every line, so that readers see each line at once. A
        // log that cannot be written does not keep the line from being shown.
        if (std::FILE* log = std::fopen(name, "ab")) {
            std::fputs(text, log);
            std::fputs("\r\n", log);
            std::fflush(log);
            std::fclose(log);
        }
    }
    setText(text);
}

void MainWindow::lookUpCaller(OString& number) {
    BOOL found = FALSE;
    if (number.length() == 0) {
        number = "Anonymous";
        found = TRUE;
    } else if (Phonebook* book = phonebook.load()) {
        OString description;
        if (book->lookUp(number.getText(), description)) {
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
    if (!WinPostMsg(hwndClient, WM_IDENTIFYCALLER, MPFROMP(copy), 0)) {
        delete[] copy;
    }
}

void MainWindow::reportCall(const char* digits, BYTE eazOctet) {
    OString caller(digits);
    lookUpCaller(caller);
    char alias[OCapi11::ALIAS_SIZE];
    capi.load()->copyAlias(eazOctet & 0x0F, alias);
    OString shown;
    {
        std::lock_guard guard(lineLock);
        stampLine(line);
        line.append(caller);
        line.append(" calling ");
        line.append(alias);
        showCurrentLine();
        shown = line;
    }
    // The list takes the call on the main thread, later; this only queues it.
    lastCalls->addCall(shown.getText(), caller.getText(), digits);
}
