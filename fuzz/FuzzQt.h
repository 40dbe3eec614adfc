#pragma once
// What the targets over the windowing layer share: Qt's offscreen platform,
// and the caches of the font libraries below Qt, which are filled on first
// use and kept for the process, so that the leak check does not take them
// for leaks of ours.

#include <cstdlib>

// Included by one source of each target: the sanitizer looks this hook up by name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

inline void fuzzOffscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
