// The file dialog: shown, it starts where the caller proposed (a bare name in
// the user's documents folder) and returns what the user chose; the seam
// answers it without a person; a bad request fails cleanly.

#include "PmTestFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace pmtest;

namespace {

// A variable of the environment set for one scope, as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name))
            before = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (before)
            setenv(name, before->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

// A home and a desktop configuration of the test's own, whose documents
// folder is `documents` (under the home) when given.
class FileDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui();
        PmSeamClearFileDialogs();
    }
    void TearDown() override { PmSeamClearFileDialogs(); }
    void useDocuments(const char* folder, bool make) {
        const std::string path = dir.file(folder);
        if (make)
            std::filesystem::create_directories(path);
        std::ofstream(dir.file("config/user-dirs.dirs"))
            << "XDG_DOCUMENTS_DIR=\"$HOME/" << folder << "\"\n";
    }
    static FILEDLG saveRequest(const char* proposed) {
        FILEDLG request{};
        request.cbSize = sizeof request;
        request.fl = FDS_SAVEAS_DIALOG;
        request.pszTitle = "Export calls";
        request.pszFilter = "CSV files (*.csv)";
        request.pszDefaultExt = "csv";
        std::strncpy(request.szFullFile, proposed, sizeof request.szFullFile - 1);
        return request;
    }
    // Runs `user` on the dialog once it is on the screen.
    static void whenShown(QTimer& poke, const std::function<void(QFileDialog&)>& user) {
        QObject::connect(&poke, &QTimer::timeout, [&poke, user] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    poke.stop();
                    user(*dialog);
                    return;
                }
        });
        poke.start(10);
    }

    TempDir dir;
    const bool made = std::filesystem::create_directory(dir.file("config"));
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};
};

TEST_F(FileDlgTest, ShownItStartsInTheDocumentsFolderAndReturnsTheChosenFile) {
    useDocuments("Papers", true);
    const std::string documents = dir.file("Papers");
    FILEDLG request = saveRequest("calls.csv");
    QTimer poke;
    bool seen = false;
    whenShown(poke, [&](QFileDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export calls"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), documents);
        EXPECT_EQ(dialog.selectedFiles().value(0).toStdString(), documents + "/calls.csv");
        // A name typed without its extension gets the default one.
        dialog.selectFile("march");
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    ASSERT_TRUE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &request));
    EXPECT_TRUE(seen);
    EXPECT_EQ(request.lReturn, LONG(DID_OK));
    EXPECT_STREQ(request.szFullFile, (documents + "/march.csv").c_str());

    FILEDLG cancelled = saveRequest("calls.csv");
    QTimer again;
    whenShown(again, [](QFileDialog& dialog) { dialog.reject(); });
    ASSERT_TRUE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &cancelled));
    EXPECT_EQ(cancelled.lReturn, LONG(DID_CANCEL));

    const auto asked = PmSeamFileDialogs();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].proposed, documents + "/calls.csv");
    EXPECT_EQ(asked[0].chosen, documents + "/march.csv");
    EXPECT_EQ(asked[1].chosen, "");
}

// The seam answers in the user's stead; a documents folder that is not
// there gives the home folder, and a proposal with a folder is kept.
TEST_F(FileDlgTest, TheSeamAnswersAndRecordsWhatWasProposed) {
    useDocuments("Gone", false);
    PmSeamAnswerFileDialogs({dir.file("a.csv"), "", dir.file("b.csv")});
    FILEDLG first = saveRequest("calls.csv");
    ASSERT_TRUE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &first));
    EXPECT_EQ(first.lReturn, LONG(DID_OK));
    EXPECT_EQ(first.szFullFile, dir.file("a.csv"));
    FILEDLG second = saveRequest("/var/tmp/x.csv");
    ASSERT_TRUE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &second));
    EXPECT_EQ(second.lReturn, LONG(DID_CANCEL));
    EXPECT_STREQ(second.szFullFile, "/var/tmp/x.csv");

    const auto asked = PmSeamFileDialogs();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].proposed, dir.file("calls.csv"));
    EXPECT_EQ(asked[0].style, FDS_SAVEAS_DIALOG);
    EXPECT_EQ(asked[0].title, "Export calls");
    EXPECT_EQ(asked[1].proposed, "/var/tmp/x.csv");
}

TEST_F(FileDlgTest, ABadRequestFailsWithoutADialog) {
    FILEDLG wrongSize = saveRequest("x.csv");
    wrongSize.cbSize = 12;
    FILEDLG noKind = saveRequest("x.csv");
    noKind.fl = 0;
    for (FILEDLG* request : {&wrongSize, &noKind, static_cast<FILEDLG*>(nullptr)}) {
        EXPECT_FALSE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, request));
        EXPECT_EQ(WinGetLastError(gui()), PMERRORID(SEVERITY_ERROR, PMERR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(PmSeamFileDialogs().empty());
}

} // namespace
