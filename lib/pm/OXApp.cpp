#include "lib/pm/OXApp.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/pm/OMsgs.h"

#include <cxxabi.h>

namespace {

// A report does not fail because the message file is missing or damaged:
// its pieces then come from the built-in texts.
OString piece(ULONG id, const char* insert1 = nullptr) {
    return fetchLibraryMessage(id, insert1);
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
