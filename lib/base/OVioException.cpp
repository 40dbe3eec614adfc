#include "lib/base/OVioException.h"

#include "lib/base/LibraryStatics.h"

#include <cstdio>
#include <iostream>

namespace {

// Each piece is a text of its own, so a report never disturbs the shared
// lookup buffer that the thrower may still hold.
OString piece(ULONG id, const char* insert1 = nullptr, const char* insert2 = nullptr) {
    return fetchLibraryMessage(id, insert1, insert2);
}

OString decimal(LONG n) {
    OString number(32UL);
    std::snprintf(number.getText(), 33, "%d", int(n));
    return number;
}

} // namespace

void OVioException::display() {
    if (!text.getText())
        text = piece(196);

    OString report(piece(190));
    report.append("\n");
    report.append(piece(191, location.getText()));
    report.append(piece(192, decimal(locationNumber).getText()));
    report.append(piece(193, className()));
    report.append(piece(194, decimal(errorCode).getText()));
    report.append(piece(195, "\n", text.getText()));

    std::cerr << report << std::endl;
}
