#pragma once
// What the dialog tests share: the application object on the test's main
// thread (the GUI thread), the program's resources, a temporary directory
// per test, a stand-in for the main window (DialogHost) with a real help
// instance, settings file and phone book in that directory, and helpers to
// reach the Qt widget behind a dialog item, as a user's hands would.

#include "blocklist/BlockList.h"
#include "capi/OCapi11.h"
#include "contacts/Contacts.h"
#include "dialogs/DialogHost.h"
#include "lib/pm/OApp.h"
#include "lib/pm/OHelp.h"
#include "lib/profile/OProfile.h"
#include "phonebook/Phonebook.h"
#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "settings/ContactSettings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dialogtest {

// The process's application object; the thread that first asks becomes the
// GUI thread.
inline OApp& app() {
    static OApp application(10);
    return application;
}

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "dialogtest.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Serves the GUI thread (posted commands, Qt events) until done() holds; the
// watchdog is generous.
inline bool runUntil(const std::function<bool()>& done) {
    return PmSeamRunUntil(done, 10000);
}
// Lets what is queued now be handled.
inline void settle() {
    int rounds = 0;
    PmSeamRunUntil([&] { return ++rounds > 5; }, 10000);
}

// The Qt widget behind item id of a dialog, as a user's hands reach it.
inline QWidget* widgetOf(HWND dlg, ULONG id) {
    return PmSeamWidget(WinWindowFromID(dlg, id));
}
template <typename W> W* widgetOf(HWND dlg, ULONG id) {
    return qobject_cast<W*>(widgetOf(dlg, id));
}
// Types text as a keyboard delivers it, one key event per character, be it
// beyond the basic plane (QTest's own typing knows ASCII only).
inline void typeText(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, n);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(w, &release);
        i += n - 1;
    }
}
inline std::string itemText(HWND dlg, ULONG id) {
    char text[600] = {};
    WinQueryDlgItemText(dlg, id, sizeof(text), text);
    return text;
}

// The main window as the dialogs see it. Its frame has the main window's id,
// so the program's help tables apply to it.
class FakeHost : public DialogHost {
public:
    explicit FakeHost(const TempDir& dir)
        : helpObject(ResourceIds::HELPTABLE_MAIN), book(dir.file("RINGTRAK.PBK").c_str()),
          blocks(dir.file("RINGTRAK.BLK")), cacheFolder(dir.file("contacts")) {
        frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Ring Tracker", 0, 0, 0, 100, 20, 0,
                                HWND_TOP, ResourceIds::MAIN_WINDOW_ID, nullptr, nullptr);
        const std::string help = std::string(std::getenv("RINGTRAK_BIN_DIR")) + "/ringtrak.HLP";
        helpObject.initialize(help.c_str(), "RingTrak Help", frame);
        settings.open(dir.file("ringtrak.INI").c_str());
    }
    ~FakeHost() override { WinDestroyWindow(frame); }

    OHelp* help() override { return &helpObject; }
    OProfile* profile() override { return &settings; }
    Phonebook* phonebook() override { return &book; }
    BlockList* blockList() override { return &blocks; }
    OCapi11* capi() override { return binding.get(); }
    HWND frameWindow() override { return frame; }
    void phonebookNotSaved() override { ++notSavedTold; }
    void lineChanged() override { ++lineChanges; }
    Contacts* contacts() override { return addressBooks.get(); }

    // The address books, over a cache in the test's folder, with the
    // settings' sources.
    Contacts& makeContacts() {
        addressBooks = std::make_unique<Contacts>(
            cacheFolder, [] { return std::shared_ptr<const NumberPlan>(); });
        addressBooks->setSources(ContactSettings::read(&settings).sources);
        return *addressBooks;
    }

    // Loads the simulated line's driver from the program directory.
    void bind() {
        setenv("LIBPATH", std::getenv("RINGTRAK_BIN_DIR"), 1);
        binding = std::make_unique<OCapi11>();
    }

    HWND frame = 0;
    OHelp helpObject;
    OProfile settings;
    Phonebook book;
    BlockList blocks;
    std::unique_ptr<OCapi11> binding;
    std::string cacheFolder;
    std::unique_ptr<Contacts> addressBooks;
    int notSavedTold = 0;
    int lineChanges = 0;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_EQ(registerProgramResources(), NO_ERROR);
        setenv("RINGTRAK_SIM_SOCKET", dir.file("sim.sock").c_str(), 1);
        host = std::make_unique<FakeHost>(dir);
    }
    void TearDown() override {
        // Dialogs a failed test left open end as a close request ends them.
        for (HWND dlg : opened)
            if (WinIsWindow(app().hab(), dlg))
                WinSendMsg(dlg, WM_CLOSE, 0, 0);
        host.reset();
    }

    // Remembers a self-deleting dialog's window for the clean-up.
    HWND track(HWND dlg) {
        opened.push_back(dlg);
        return dlg;
    }

    bool isOpen(HWND dlg) { return WinIsWindow(app().hab(), dlg); }

    ULONG helpPanel() { return PmSeamHelpPanel(host->helpObject.helpInstance()); }

    TempDir dir;
    std::unique_ptr<FakeHost> host;
    std::vector<HWND> opened;
};

} // namespace dialogtest
