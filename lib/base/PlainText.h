#pragma once
// Texts that came from outside (a line, an address book, a file another
// program wrote) as the program may show, log and store them: every control
// character becomes '?'. An ESC sequence would otherwise reach a terminal
// that shows the log, and a line break would split a line of a file.

#include <string>
#include <string_view>

// Bytes below 0x20 and 0x7F, and the C1 controls U+0080 to U+009F written in
// UTF-8, each become one '?'. Every other byte stays as it is: texts of
// another code page keep their letters.
std::string plainText(std::string_view text);
// Whether plainText leaves text as it is.
bool isPlainText(std::string_view text);

// How many of the first length bytes of UTF-8 text can be taken without
// cutting a character in two: all of them, less a sequence at the end that
// its lead byte says goes on past length. A reader that takes a file in
// blocks cuts them there, so that each block decodes as the whole would.
size_t wholeCharacters(const char* bytes, size_t length);
