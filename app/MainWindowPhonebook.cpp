// The phone book as the user sees it fail: a save that did not work is
// told once, and Close asks before names that are only in memory are lost.

#include "app/MainWindow.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OException.h"
#include "lib/base/OMessage.h"
#include "lib/pm/OMsgs.h"
#include "phonebook/Phonebook.h"

#include <cstdio>
#include <string>

namespace {

// The system's text for a return code; the code itself when the system's
// message file cannot say.
std::string reasonOf(APIRET rc) {
    try {
        OMessage text(rc, systemMessageFile);
        if (const char* t = text.getText(); t && *t) {
            return t;
        }
    } catch (OException&) {
    }
    return "Return code " + std::to_string(rc) + ".";
}

std::string fileOf(const Phonebook& book) {
    const char* name = book.fileName.getText();
    return name ? name : "";
}

} // namespace

void MainWindow::tellPhonebookNotSaved() {
    Phonebook* book = phonebook.load();
    if (!book) {
        return;
    }
    std::string text;
    {
        auto held = book->guard();
        if (book->unsaved() == 0 || book->saveError() == NO_ERROR) {
            return;
        }
        text = "The phone book could not be saved to " + fileOf(*book) + ":\n" +
               reasonOf(book->saveError()) +
               "\nThe names given stay in memory and are saved with the next name, or at Close.";
    }
    // The box waits for the user: the book's lock is not held meanwhile, so
    // that calls are still looked up.
    OMsgs(0, HWND_DESKTOP, hwndFrame).warning("Phone book not saved", text.c_str());
}

BOOL MainWindow::mayClose() {
    Phonebook* book = phonebook.load();
    if (!book) {
        return TRUE;
    }
    std::string text;
    {
        auto held = book->guard();
        if (book->unsaved() == 0 || book->save()) {
            return TRUE;
        }
        const ULONG count = book->unsaved();
        text = std::to_string(count) + (count == 1 ? " name" : " names") +
               " could not be saved to the phone book " + fileOf(*book) + ":\n" +
               reasonOf(book->saveError()) + "\nClose all the same, and lose " +
               (count == 1 ? "it?" : "them?");
    }
    return OMsgs(0, HWND_DESKTOP, hwndFrame).askYesNo("Names not saved", text.c_str());
}

void MainWindow::saveBookAtExit() {
    Phonebook* book = phonebook.load();
    if (!book || book->unsaved() == 0 || book->save()) {
        return;
    }
    // Ended by a signal or the session: nobody to ask, so it is said where
    // the user may still read it.
    const ULONG count = book->unsaved();
    std::fprintf(stderr, "ringtrak: %lu %s could not be saved to the phone book %s: %s\n",
                 static_cast<unsigned long>(count), count == 1 ? "name" : "names",
                 fileOf(*book).c_str(), reasonOf(book->saveError()).c_str());
}
