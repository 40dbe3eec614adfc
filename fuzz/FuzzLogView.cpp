// The log viewer: a call log file, as the Logfile command opens it in its
// dialog (read and imported in blocks into the multi-line edit), then the
// text read back out of the view.
//
// Checked: the view shows a file of UTF-8 text whole, however the blocks cut
// it: each zero byte as a blank, CR LF and a lone CR as one line end, and the
// characters the same as if the file were read in one piece. Inputs longer
// than a block (8 KiB) reach the block edges; run with -max_len=20000.

#include "dialogs/DialogHost.h"
#include "dialogs/LogDlg.h"
#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzScratch.h"
#include "lib/base/LibraryStatics.h"
#include "lib/pm/OXApp.h"
#include "platform/pm/Pm.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class NoHost : public DialogHost {
public:
    OHelp* help() override { return nullptr; }
    OProfile* profile() override { return nullptr; }
    Phonebook* phonebook() override { return nullptr; }
    OCapi11* capi() override { return nullptr; }
    HWND frameWindow() override { return 0; }
    void phonebookNotSaved() override {}
    void lineChanged() override {}
};

// The whole text of a multi-line edit, line ends as LF.
std::string textOf(HWND mle) {
    std::vector<char> buffer(4096);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buffer.data()), MPFROMLONG(buffer.size()));
    WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    std::string out;
    IPT at = 0;
    for (;;) {
        ULONG room = ULONG(buffer.size());
        const auto written = ULONG(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&room)));
        if (written == 0)
            return out;
        out.append(buffer.data(), written);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzOffscreen();
    static char name[] = "ringtrak";
    static char* argv[] = {name, nullptr};
    new OXApp(1, argv, 10);
    libraryMessageFile = "RINGTRAK.MSG";
    if (registerProgramResources() != NO_ERROR)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzScratchDirectory() + "/RINGTRAK.LOG";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();

    static NoHost host;
    auto* dialog = new LogDlg(&host, path.c_str());
    const HWND view = WinWindowFromID(dialog->hwnd, ResourceIds::LOG_VIEW);
    if (!view)
        std::abort();
    const std::string shown = textOf(view);
    WinSendMsg(dialog->hwnd, WM_CLOSE, 0, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QByteArray whole(reinterpret_cast<const char*>(data), qsizetype(size));
    whole.replace('\0', ' ');
    // Bytes that are no UTF-8 show as they would in the file read whole.
    QString expected = QString::fromUtf8(whole);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.replace('\r', '\n');
    // The text document's own forms of line ends and blanks.
    for (QChar c : {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator), QChar(0xFDD0),
                    QChar(0xFDD1)})
        expected.replace(c, QLatin1Char('\n'));
    expected.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
    if (shown != expected.toStdString()) {
        std::fprintf(stderr, "the view shows %zu bytes, the file holds %zu as text\n", shown.size(),
                     size_t(expected.toUtf8().size()));
        std::abort();
    }
    return 0;
}
