#pragma once
// The log dialog's text view: a multi-line edit control that shows a log
// file whole, even one holding NUL bytes (a crash while writing can leave
// them). The control takes a zero byte as the end of what is imported, so
// each is shown as a blank instead, and the text after it still appears.

#include "lib/pm/OMLE.h"

class LogView : public OMLE {
public:
    using OMLE::OMLE;
    ~LogView() override;

    const char* className() const override { return "LogView"; }

    // Every zero byte of the buffer is shown as a blank, the last one too: a
    // file's block may end in one.
    LONG importText(const char* buffer, ULONG length) override;
    // A text ends at its terminator, which is not shown.
    LONG appendText(const char* text) override;
};
