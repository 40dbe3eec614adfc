// The file dialog over QFileDialog, with the part of the test seam that
// answers it.

#include "platform/pm/PmFileDlg.h"

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmTestSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pm {
namespace {

std::mutex seamMutex;
std::deque<std::string> fileAnswers;
std::vector<PmSeamFileDialog> fileDialogs;

// The user's documents folder as the desktop names it (user-dirs.dirs),
// when it is there; else the home folder.
QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The proposed file with its folder: a bare name goes to the documents folder.
QString proposedPath(const char* fullFile) {
    const QString given = QFile::decodeName(fullFile);
    if (given.contains(QLatin1Char('/')))
        return given;
    return QDir(documentsFolder()).filePath(given);
}

// Shows the dialog on the GUI thread: the chosen path, or none.
std::optional<QString> runDialog(HWND owner, const FILEDLG& request, const QString& proposed) {
    QWidget* parent = widgetOf(owner);
    QFileDialog dialog(parent ? parent->window() : nullptr);
    dialog.setWindowTitle(fromLocal(request.pszTitle));
    const bool save = request.fl & FDS_SAVEAS_DIALOG;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.pszFilter && *request.pszFilter)
        dialog.setNameFilter(fromLocal(request.pszFilter));
    if (request.pszDefaultExt && *request.pszDefaultExt)
        dialog.setDefaultSuffix(fromLocal(request.pszDefaultExt));
    const QFileInfo start(proposed);
    dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
    bool done = false;
    QObject::connect(&dialog, &QFileDialog::finished, &dialog, [&done] { done = true; });
    // Modal to its own window only: the other windows go on taking calls.
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.open();
    runModal([&] { return done; });
    if (!done) {
        // The loop ends (WM_QUIT) while the dialog is open: nothing chosen.
        dialog.close();
        return std::nullopt;
    }
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace
} // namespace pm

using namespace pm;

BOOL WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild) {
    if (!pfild || pfild->cbSize != sizeof(FILEDLG) ||
        !(pfild->fl & (FDS_OPEN_DIALOG | FDS_SAVEAS_DIALOG))) {
        setError(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    // The given text ends within the field, whatever the caller left in it.
    pfild->szFullFile[CCHMAXPATH - 1] = '\0';
    const QString proposed = proposedPath(pfild->szFullFile);
    const std::string title = pfild->pszTitle ? pfild->pszTitle : "";
    std::optional<std::string> answer;
    {
        std::lock_guard lock(seamMutex);
        if (!fileAnswers.empty()) {
            answer = fileAnswers.front();
            fileAnswers.pop_front();
        }
    }
    std::optional<QString> chosen;
    if (answer) {
        if (!answer->empty())
            chosen = QFile::decodeName(answer->c_str());
    } else {
        if (!QCoreApplication::instance() || !Core::get().gui) {
            setError(PMERR_NO_MSG_QUEUE);
            return FALSE;
        }
        const FILEDLG request = *pfild;
        runOnGui(
            [&] {
                chosen = runDialog(hwndOwner, request, proposed);
                return MRESULT(1);
            },
            0);
    }
    const std::string path = chosen ? QFile::encodeName(*chosen).toStdString() : std::string();
    {
        std::lock_guard lock(seamMutex);
        fileDialogs.push_back({title, pfild->fl, QFile::encodeName(proposed).toStdString(), path});
    }
    if (!chosen) {
        pfild->lReturn = DID_CANCEL;
        return TRUE;
    }
    if (path.size() + 1 > CCHMAXPATH) {
        pfild->lReturn = DID_CANCEL;
        setError(PMERR_PARAMETER_OUT_OF_RANGE);
        return FALSE;
    }
    std::memcpy(pfild->szFullFile, path.c_str(), path.size() + 1);
    pfild->lReturn = DID_OK;
    return TRUE;
}

// --- The seam ------------------------------------------------------------------------

void PmSeamAnswerFileDialogs(std::vector<std::string> answers) {
    std::lock_guard lock(seamMutex);
    for (std::string& a : answers)
        fileAnswers.push_back(std::move(a));
}

std::vector<PmSeamFileDialog> PmSeamFileDialogs() {
    std::lock_guard lock(seamMutex);
    return fileDialogs;
}

void PmSeamClearFileDialogs() {
    std::lock_guard lock(seamMutex);
    fileDialogs.clear();
    fileAnswers.clear();
}
