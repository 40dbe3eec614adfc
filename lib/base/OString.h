#pragma once
// The library's only string type: one heap block of 8-bit characters, or no
// text at all. "No text" (a null pointer) is not the empty text: appending to a
// string without text leaves it without text, and the edits leave it alone.
//
// Every change builds a new block of exactly the needed size; copies always
// copy the characters. An OString is not shared between threads without a lock
// of the caller's.

#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

#include <iosfwd>

class OString : public PXTObject {
public:
    OString();
    // A copy of s; a null s gives no text.
    OString(const char* s);
    OString(const OString& other);
    OString(OString&& other) noexcept;
    // As the copy; a null pointer gives no text.
    explicit OString(const OString* other);
    // The empty text in a block of size + 1 bytes, for callers that format into
    // getText(). The size is not remembered: the next change shrinks the block.
    explicit OString(unsigned long size);
    // String id of the string table resources of a module (0: the program);
    // "ERROR" when the resource cannot be read or is damaged.
    OString(unsigned long id, HMODULE module);
    ~OString() override;

    OString& operator=(const OString& other);
    OString& operator=(OString&& other) noexcept;

    const char* className() const override { return "OString"; }
    // Null when there is no text. The caller may write into the block within
    // its size.
    virtual char* getText() { return text; }
    virtual const char* getText() const { return text; }
    // The text, or the empty text when there is none: for callers that
    // cannot take null.
    const char* safeText() const { return text ? text : ""; }

    ULONG length() const;

    // Byte-wise comparison as unsigned values (strcmp order). A string without
    // text, or a null argument, sorts before every text and equals only another
    // missing text.
    bool operator==(const char* s) const;
    bool operator!=(const char* s) const;
    bool operator<(const char* s) const;
    bool operator>(const char* s) const;
    bool operator<=(const char* s) const;
    bool operator>=(const char* s) const;
    bool operator==(const OString& s) const { return *this == s.text; }
    bool operator!=(const OString& s) const { return *this != s.text; }
    bool operator<(const OString& s) const { return *this < s.text; }
    bool operator>(const OString& s) const { return *this > s.text; }
    bool operator<=(const OString& s) const { return *this <= s.text; }
    bool operator>=(const OString& s) const { return *this >= s.text; }

    // The difference of the first differing bytes of a and b as unsigned
    // values; 0 when equal. The object it is called on takes no part.
    static int compare(const OString& a, const OString& b);

    // Characters are counted in UTF-8, the encoding in which the windows
    // show texts: a valid sequence is one character, and so is every byte
    // that belongs to none. The number of bytes in the longest start of s
    // that holds at most maxCharacters characters in at most maxBytes bytes.
    static ULONG fitCharacters(const char* s, ULONG maxCharacters, ULONG maxBytes = ~ULONG{0});

    // The copy is made before the old block goes, so s may point into this
    // string's own text.
    void setText(const char* s);

    OString& assign(const char* s);
    // A null pointer leaves the string unchanged.
    OString& assign(const OString* other);
    OString& assign(long n);
    OString& assign(unsigned long n);
    OString& assign(int n);
    OString& assign(unsigned int n);
    OString& assign(double x);

    // Appending to a string without text leaves it without text.
    OString& append(const char* s);
    OString& append(const OString* other);
    OString& append(const OString& other) { return append(other.text); }
    OString& append(long n);
    OString& append(unsigned long n);
    OString& append(int n);
    OString& append(unsigned int n);
    OString& append(double x);

    // Occurrences are found left to right in the original text only; inserted
    // text is never searched again. An empty find text changes nothing.
    OString& replaceAll(const char* find, const char* with);
    OString& stripTrailing(char ch);
    OString& stripLeading(char ch);
    OString& cutAtLast(char ch);
    // Puts extension (".INI") in place of the extension of the last name in
    // a path, or after that name when it has none. A dot in a folder's name
    // or at the start of the file's name begins no extension.
    OString& replaceExtension(const char* extension);
    // Keeps the first count characters, and of those no more than fit in
    // maxBytes bytes; a character is never cut in two.
    OString& cutToCharacters(ULONG count, ULONG maxBytes = ~ULONG{0});
    // NUL leaves the string unchanged.
    OString& skipPastFirst(char ch);

protected:
    char* text;

private:
    // Takes ownership of block (may be null) and frees the old one.
    void adopt(char* block);
};

// Writes the text; a string without text or a null pointer writes nothing.
std::ostream& operator<<(std::ostream& os, const OString& s);
std::ostream& operator<<(std::ostream& os, const OString* s);
// Reads one whitespace-delimited word of at most 259 characters; a null
// pointer reads nothing.
std::istream& operator>>(std::istream& is, OString& s);
std::istream& operator>>(std::istream& is, OString* s);
