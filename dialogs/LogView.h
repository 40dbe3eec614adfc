#pragma once
// The log dialog's text view: a multi-line edit control that shows a log
// file whole, even one holding NUL bytes (a crash while writing can leave
// them). The control takes a zero byte as the end of what is imported, so
// each is shown as a blank instead, and the text after it still appears.
//
// A big log is shown end first: showFile() imports the last lines at once,
// and each showMore() reads one more part of the rest and puts it in before
// them, so the newest calls are on the screen while the older ones arrive,
// and no more of the file than one part is held beside the control's text.
// Everything runs on the thread that owns the control.

#include "lib/pm/OMLE.h"

#include <vector>

class LogView : public OMLE {
public:
    // Logs up to this size are imported whole by showFile(); of a bigger one
    // the last lines, from the first line start in the last TAIL bytes.
    static constexpr ULONG WHOLE_AT_ONCE = 4 * 1024 * 1024;
    static constexpr ULONG TAIL = 1024 * 1024;
    // What one showMore() imports.
    static constexpr ULONG PART = 256 * 1024;

    using OMLE::OMLE;
    ~LogView() override;

    const char* className() const override { return "LogView"; }

    LONG importText(const char* buffer, ULONG length) override;
    LONG appendText(const char* text) override;

    // Reads fileName (created empty when missing) as loadFile() does and
    // shows it whole, or, when it is bigger than WHOLE_AT_ONCE, its end, and
    // keeps the rest for showMore(). Returns the system's result code.
    [[nodiscard]] int showFile();
    // Imports the next part of the rest of the log, before the text shown
    // so far; FALSE when nothing is left.
    BOOL showMore();
    BOOL hasMore() const { return rest != 0; }
    // Forgets what is left to show.
    void stopShowing();

private:
    // importText at point instead of insertionPoint; every zero byte is shown
    // as a blank.
    LONG importAt(IPT& point, const char* buffer, ULONG length);

    // Open on the log while its older part is still to be shown: the next
    // restLeft bytes go in at restPoint, in front of the end shown.
    HFILE rest = 0;
    ULONG restLeft = 0;
    IPT restPoint = 0;
    // The start of a character that the last part cut off at its end.
    std::vector<char> carried;
};
