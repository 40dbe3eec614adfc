#include "lib/pm/OXApp.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/base/OMessage.h"
#include "lib/pm/OMsgs.h"

#include <cxxabi.h>

namespace {

// A report must not fail because the message file is missing or damaged: the
// box then uses these texts, so the user still learns what happened.
const char* fallbackText(ULONG id) {
    switch (id) {
    case 200:
        return "Error class: %1\n";
    case 201:
        return "This error is too severe to continue after.\n";
    case 202:
        return "The application will now end.";
    case 203:
        return "An unexpected library object was thrown.";
    case 204:
        return "An unknown error was caught.\n";
    default:
        return "Error";
    }
}

OString piece(ULONG id, const char* insert1 = nullptr) {
    try {
        OMessage message(id, libraryMessageFile.getText(), insert1);
        return OString(message.getText());
    } catch (const OException&) {
        OString text(fallbackText(id));
        text.replaceAll("%1", insert1 ? insert1 : "");
        return text;
    }
}

} // namespace

int OXApp::run() {
    OMsgs msgs(0, HWND_DESKTOP, HWND_DESKTOP);
    BOOL again = TRUE;
    while (again) {
        again = FALSE;
        OString report;
        BOOL showReport = TRUE;
        try {
            OApp::run();
            showReport = FALSE;
        } catch (OException& e) {
            // An exception without a text still gets a box with its class.
            report.setText(e.text.getText() ? e.text.getText() : "");
            report.append("\n");
            report.append(piece(200, e.className()));
            if (e.severity == 0 || e.severity == 1) {
                again = TRUE;
            } else if (e.severity == 2) {
                report.append("\n");
                report.append(piece(201));
                report.append(piece(202));
            } else {
                showReport = FALSE;
            }
        } catch (PXTObject& object) {
            report = piece(203);
            report.append("\n");
            report.append(piece(200, object.className()));
            report.append(piece(202));
        } catch (abi::__forced_unwind&) {
            // A thread being ended unwinds through here; that is no error.
            throw;
        } catch (...) {
            report = piece(204);
            report.append(piece(202));
        }
        if (showReport)
            msgs.information(piece(205).getText(), report.getText());
    }
    return 0;
}
