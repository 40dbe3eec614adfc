/*
 * Keeps a text in one heap block owned by the object, with null standing for no text. Changes that
 * copy build the complete new block first and pass it to adopt, which then frees the old one, so
 * an argument may point into the string's own text. Cuts write a NUL into the current block and
 * let setText copy the rest into a smaller one. Numbers are formatted in a scratch string, then
 * copied or appended. Limits counted in characters rest on a UTF-8 scan that treats a malformed
 * byte as one character.
 */
#include "lib/base/OString.h"

#include "platform/dos/Dos.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <istream>
#include <ostream>

namespace {

// Null stays null, so a copy of "no text" is again no text. The caller owns the block and must
// release it with delete[].
char* duplicate(const char* s) {
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    char* block = new char[n + 1];
    std::memcpy(block, s, n + 1);
    return block;
}

// A missing text sorts before every text, the empty one included.
int compareTexts(const char* a, const char* b) {
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    // Where char is signed, a byte such as 0xE9 would be negative and sort before 'a'; as unsigned
    // it sorts after.
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    while (*ua && *ua == *ub) {
        ++ua;
        ++ub;
    }
    // The loop also ends where both texts end. "ab" against "abc" gives 0 - 99, so a text sorts
    // before its own extensions.
    return int(*ua) - int(*ub);
}

// The bytes of the UTF-8 sequence that starts at p, or 1 when none does
// (overlong forms, surrogates and values beyond U+10FFFF are none).
size_t sequenceLength(const unsigned char* p) {
    const unsigned char lead = p[0];
    size_t length;
    // These bounds apply to the second byte only; it alone decides whether a form is overlong, a
    // surrogate or too large. After 0xE0 it must be at least 0xA0, after 0xED at most 0x9F.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    // A NUL lies outside the bounds, so a sequence cut short by the end of the text returns 1
    // before anything behind the terminator is read.
    if (p[1] < low || p[1] > high)
        return 1;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 1;
    return length;
}

} // namespace

OString::OString() : text(nullptr) {}

OString::OString(const char* s) : text(duplicate(s)) {}

OString::OString(const OString& other) : PXTObject(other), text(duplicate(other.text)) {}

// The source is left without text, so its destructor has nothing to free.
OString::OString(OString&& other) noexcept : text(other.text) {
    other.text = nullptr;
}

OString::OString(const OString* other) : text(other ? duplicate(other->text) : nullptr) {}

OString::OString(unsigned long size) : text(new char[size + 1]) {
    text[0] = '\0';
}

// A string table bundle holds strings 16 * (name - 1) to 16 * name - 1: a
// 2-byte code page, then per string a length byte that counts its NUL and that
// many bytes. Lengths are checked against the resource's size, so a damaged
// bundle gives "ERROR" instead of a read past its end.
OString::OString(unsigned long id, HMODULE module) : text(nullptr) {
    // Id 20 is in bundle 20 / 16 + 1 = 2, behind 20 % 16 = 4 other strings.
    const ULONG bundle = ULONG(id / 16 + 1);
    PVOID data = nullptr;
    ULONG size = 0;
    if (DosGetResource(module, RT_STRING, bundle, &data) != NO_ERROR || !data) {
        setText("ERROR");
        return;
    }
    const char* found = nullptr;
    size_t foundLength = 0;
    if (DosQueryResourceSize(module, RT_STRING, bundle, &size) == NO_ERROR) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        size_t at = 2;
        // A length byte of 5 moves on by 6, itself included. The test of at comes before each
        // read, so a wrong length cannot lead to a read beyond size.
        for (unsigned long skip = id % 16; skip > 0 && at < size; --skip)
            at += 1 + size_t(bytes[at]);
        // The string must end within the resource: with size 20 and at 10, a length of 9 just fits
        // (10 + 1 + 9) and 10 does not.
        if (at < size && at + 1 + bytes[at] <= size) {
            found = reinterpret_cast<const char*>(bytes + at + 1);
            // The length counts the NUL; the text ends at the first NUL anyway.
            size_t n = bytes[at] ? bytes[at] - 1u : 0u;
            const void* nul = std::memchr(found, '\0', n);
            foundLength = nul ? size_t(static_cast<const char*>(nul) - found) : n;
        }
    }
    if (found) {
        // found points into the resource, so the copy has to be made before the resource is freed.
        text = new char[foundLength + 1];
        std::memcpy(text, found, foundLength);
        text[foundLength] = '\0';
    } else {
        setText("ERROR");
    }
    (void)DosFreeResource(data);
}

OString::~OString() {
    delete[] text;
}

OString& OString::operator=(const OString& other) {
    setText(other.text);
    return *this;
}

OString& OString::operator=(OString&& other) noexcept {
    // Without this test, moving a string onto itself would free its text and leave it with none.
    if (this != &other) {
        delete[] text;
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

// block must come from new[] and must not be the current text, which is freed first.
void OString::adopt(char* block) {
    delete[] text;
    text = block;
}

ULONG OString::length() const {
    return text ? ULONG(std::strlen(text)) : 0;
}

bool OString::operator==(const char* s) const {
    return compareTexts(text, s) == 0;
}
bool OString::operator!=(const char* s) const {
    return compareTexts(text, s) != 0;
}
bool OString::operator<(const char* s) const {
    return compareTexts(text, s) < 0;
}
bool OString::operator>(const char* s) const {
    return compareTexts(text, s) > 0;
}
bool OString::operator<=(const char* s) const {
    return compareTexts(text, s) <= 0;
}
bool OString::operator>=(const char* s) const {
    return compareTexts(text, s) >= 0;
}

int OString::compare(const OString& a, const OString& b) {
    return compareTexts(a.text, b.text);
}

ULONG OString::fitCharacters(const char* s, ULONG maxCharacters, ULONG maxBytes) {
    if (!s)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t used = 0;
    // A NUL ends the text, so a sequence is never read past it.
    for (ULONG characters = 0; characters < maxCharacters && p[used]; ++characters) {
        // For a 1-, a 2- and a 3-byte character with maxBytes 5, used becomes 1, then 3; the third
        // would need 6, so the result is 3.
        size_t next = sequenceLength(p + used);
        if (used + next > maxBytes)
            break;
        used += next;
    }
    return ULONG(used);
}

void OString::setText(const char* s) {
    adopt(duplicate(s));
}

OString& OString::assign(const char* s) {
    setText(s);
    return *this;
}

OString& OString::assign(const OString* other) {
    // A null pointer changes nothing, but a string without text takes this string's text away.
    if (other)
        setText(other->text);
    return *this;
}

OString& OString::assign(long n) {
    OString number(32UL);
    // 33 is the block's real size, 32 characters and the NUL. The longest 64-bit value takes 20
    // characters.
    std::snprintf(number.text, 33, "%ld", n);
    setText(number.text);
    return *this;
}

OString& OString::assign(unsigned long n) {
    OString number(32UL);
    std::snprintf(number.text, 33, "%lu", n);
    setText(number.text);
    return *this;
}

OString& OString::assign(int n) {
    return assign(long(n));
}

OString& OString::assign(unsigned int n) {
    return assign((unsigned long)n);
}

OString& OString::assign(double x) {
    OString number(32UL);
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 comes out as 0.3.
    std::snprintf(number.text, 33, "%.*g", 15, x);
    setText(number.text);
    return *this;
}

OString& OString::append(const char* s) {
    if (!text || !s)
        return *this;
    size_t have = std::strlen(text);
    size_t add = std::strlen(s);
    char* block = new char[have + add + 1];
    std::memcpy(block, text, have);
    // add + 1 brings the NUL along. The old block is still there, so a string may be appended to
    // itself.
    std::memcpy(block + have, s, add + 1);
    adopt(block);
    return *this;
}

OString& OString::append(const OString* other) {
    return other ? append(other->text) : *this;
}

OString& OString::append(long n) {
    // The temporary lives until the end of the full expression, so its text is still there while
    // append copies it.
    return append(OString().assign(n).text);
}

OString& OString::append(unsigned long n) {
    return append(OString().assign(n).text);
}

OString& OString::append(int n) {
    return append(long(n));
}

OString& OString::append(unsigned int n) {
    return append((unsigned long)n);
}

OString& OString::append(double x) {
    return append(OString().assign(x).text);
}

OString& OString::replaceAll(const char* find, const char* with) {
    // An empty find text would match at every position without moving on, and the loops below
    // would never end.
    if (!text || !find || !with || !*find)
        return *this;
    const char* hit = std::strstr(text, find);
    if (!hit)
        return *this;

    size_t findLength = std::strlen(find);
    size_t withLength = std::strlen(with);
    size_t hits = 0;
    // Steps over whole matches, just as the copying loop does: "aa" is counted once in "aaa". Both
    // must agree, since the block is sized from this count.
    for (const char* p = hit; p; p = std::strstr(p + findLength, find))
        ++hits;

    // Replacing two CR LF pairs by LF in a text of 6 bytes gives 6 + 2 * 1 - 2 * 2 = 4.
    size_t resultLength = std::strlen(text) + hits * withLength - hits * findLength;
    char* block = new char[resultLength + 1];
    char* out = block;
    const char* source = text;
    while (hit) {
        std::memcpy(out, source, size_t(hit - source));
        out += hit - source;
        std::memcpy(out, with, withLength);
        out += withLength;
        source = hit + findLength;
        hit = std::strstr(source, find);
    }
    // Copies what follows the last match, together with the NUL.
    std::strcpy(out, source);
    adopt(block);
    return *this;
}

OString& OString::stripTrailing(char ch) {
    if (!text || ch == '\0' || !std::strchr(text, ch))
        return *this;
    size_t n = std::strlen(text);
    // A text made up of ch alone ends as the empty text, not as no text.
    while (n > 0 && text[n - 1] == ch)
        text[--n] = '\0';
    setText(text);
    return *this;
}

OString& OString::stripLeading(char ch) {
    // strchr finds the terminator when asked for NUL, so NUL needs its own test; with it, the loop
    // below would run past the end of an empty text.
    if (!text || ch == '\0' || !std::strchr(text, ch))
        return *this;
    const char* p = text;
    while (*p == ch)
        ++p;
    setText(p);
    return *this;
}

OString& OString::cutAtLast(char ch) {
    if (!text || ch == '\0')
        return *this;
    // The character found goes too: "a/b/c" cut at '/' becomes "a/b".
    char* hit = std::strrchr(text, ch);
    if (hit) {
        *hit = '\0';
        setText(text);
    }
    return *this;
}

OString& OString::replaceExtension(const char* extension) {
    if (!text || !extension)
        return *this;
    const char* slash = std::strrchr(text, '/');
    const char* name = slash ? slash + 1 : text;
    const char* dot = std::strrchr(name, '.');
    // "a.d/x.tar" keeps "a.d/x", while "a.d/x" and ".profile" are kept whole and get the extension
    // added.
    size_t keep = dot && dot != name ? size_t(dot - text) : std::strlen(text);
    size_t add = std::strlen(extension);
    char* block = new char[keep + add + 1];
    std::memcpy(block, text, keep);
    std::memcpy(block + keep, extension, add + 1);
    adopt(block);
    return *this;
}

OString& OString::cutToCharacters(ULONG count, ULONG maxBytes) {
    if (!text)
        return *this;
    ULONG keep = fitCharacters(text, count, maxBytes);
    // When everything fits, keep is the index of the NUL and the block stays as it is.
    if (text[keep]) {
        text[keep] = '\0';
        setText(text);
    }
    return *this;
}

OString& OString::skipPastFirst(char ch) {
    if (!text || ch == '\0')
        return *this;
    const char* hit = std::strchr(text, ch);
    // "key=value" becomes "value". A match on the last character leaves the empty text, no match
    // leaves the string alone.
    if (hit)
        setText(hit + 1);
    return *this;
}

std::ostream& operator<<(std::ostream& os, const OString& s) {
    if (s.getText())
        os << s.getText();
    return os;
}

std::ostream& operator<<(std::ostream& os, const OString* s) {
    return s ? os << *s : os;
}

std::istream& operator>>(std::istream& is, OString& s) {
    char word[260];
    word[0] = '\0';
    // setw leaves room for the NUL, and the rest of a longer word stays in the stream. When
    // nothing can be read, s keeps its old text.
    if (is >> std::setw(sizeof word) >> word)
        s.setText(word);
    return is;
}

std::istream& operator>>(std::istream& is, OString* s) {
    return s ? is >> *s : is;
}
