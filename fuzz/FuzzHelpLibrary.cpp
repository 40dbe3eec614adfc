// A help library file, read by the help manager as the program's help is:
// the instance is created from the file; then the panels the file names (up
// to 32) are asked for by id and by heading, the contents and the index are
// shown, and a few links of each panel shown are followed.
//
// Checked: a library is refused with a return code or read; a panel that is
// shown is the one asked for; links lead to panels or nowhere.

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzScratch.h"
#include "platform/pm/Pm.h"
#include "platform/pm/PmHelp.h"
#include "platform/pm/PmTestSeam.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Links of the help window's current panel, read from its document.
std::vector<QString> links() {
    std::vector<QString> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* browser = w->findChild<QTextBrowser*>();
        if (!browser || !w->isVisible())
            continue;
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    out.push_back(it.fragment().charFormat().anchorHref());
    }
    return out;
}

// A link leads to the panel it names, or leaves the panel on show as it is.
void followLinks(HWND help) {
    // A few of each panel: every one re-renders the window, which is slow.
    std::vector<QString> targets = links();
    if (targets.size() > 4)
        targets.resize(4);
    for (const QString& href : targets) {
        const ULONG before = PmSeamHelpPanel(help);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* browser = w->findChild<QTextBrowser*>(); browser && w->isVisible())
                emit browser->anchorClicked(QUrl(href));
        const ULONG after = PmSeamHelpPanel(help);
        const QUrl url(href);
        if (after != before &&
            !(url.scheme() == QLatin1String("panel") && after == url.path().toULong()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzOffscreen();
    HAB hab = WinInitialize(0);
    if (!WinCreateMsgQueue(hab, 0))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzScratchDirectory() + "/ringtrak.HLP";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();

    HELPINIT init{};
    init.cb = sizeof init;
    init.pszHelpWindowTitle = "Fuzz Help";
    init.pszHelpLibraryName = path.c_str();
    HWND help = WinCreateHelpInstance(0, &init);
    if (!help) {
        if (init.ulReturnCode == 0)
            std::abort();
        return 0;
    }

    // The panels the file names, read here in our own simple way: a line
    // ".panel <id> <heading>".
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t asked = 0;
    for (size_t at = 0; at < text.size() && asked < 32;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind(".panel", 0) != 0)
            continue;
        ++asked;
        // Panel 0 asks for the help on using help.
        const ULONG id = std::strtoul(line.c_str() + 6, nullptr, 10) & 0xFFFF;
        if (id && WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(id), 0) == 0) {
            if (PmSeamHelpPanel(help) != id)
                std::abort();
            followLinks(help);
        }
        const size_t heading = line.find(' ', line.find_first_not_of(' ', 6));
        if (heading != std::string::npos)
            (void)WinSendMsg(help, HM_DISPLAY_HELP, MPFROMP(line.c_str() + heading + 1),
                             MPFROMLONG(HM_PANELNAME));
    }
    for (ULONG msg : {HM_HELP_CONTENTS, HM_HELP_INDEX}) {
        if (WinSendMsg(help, msg, 0, 0) != 0)
            std::abort();
        followLinks(help);
    }
    if (!WinDestroyHelpInstance(help))
        std::abort();
    // The help window goes with the next round of deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
