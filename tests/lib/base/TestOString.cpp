/*
 * Checks the string class that owns its characters: copying, assigning, number formatting,
 * in-place edits, comparison, streams and loading from string resources. One distinction runs
 * through the tests: a string with no text returns null from getText and is not the same as an
 * empty one. Tables hold the input, the operation and the expected text, and show turns a result
 * into something comparable in both states. The resource test must register its bundles before it
 * builds strings from them.
 */
#include "lib/base/OString.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

// The text as a std::string, with a marker for "no text" so that the two
// never compare equal by accident.
std::string show(const OString& s) {
    // Building a std::string from a null pointer is undefined, so null is caught first.
    return s.getText() ? s.getText() : "<none>";
}

TEST(OString, NoTextIsNotTheEmptyText) {
    OString none;
    EXPECT_EQ(none.getText(), nullptr);
    EXPECT_EQ(none.length(), 0u);
    // Appending text or numbers to a string with no text leaves it with none, whereas the empty
    // string below takes the addition.
    none.append("x").append(5L).append(1.5);
    EXPECT_EQ(none.getText(), nullptr);

    OString empty("");
    empty.append("x");
    EXPECT_EQ(show(empty), "x");

    // The casts select the constructor, since a bare nullptr would fit either pointer type.
    EXPECT_EQ(OString(static_cast<const char*>(nullptr)).getText(), nullptr);
    EXPECT_EQ(OString(static_cast<const OString*>(nullptr)).getText(), nullptr);
    EXPECT_EQ(OString(none).getText(), nullptr);
}

TEST(OString, CopiesOwnTheirCharacters) {
    OString a("abc");
    OString b(a);
    OString c(&a);
    OString d;
    d = a;
    // Each copy must have its own block. A shared one would show "Xbc" in the others.
    a.getText()[0] = 'X';
    for (const OString* s : {&b, &c, &d}) {
        EXPECT_EQ(show(*s), "abc");
        EXPECT_NE(s->getText(), a.getText());
    }
    // Assigning a string with no text takes the old text away; it neither keeps "abc" nor leaves
    // an empty text.
    d = OString();
    EXPECT_EQ(d.getText(), nullptr);
}

TEST(OString, SizeConstructorGivesWritableEmptyBlock) {
    OString buffer(100UL);
    EXPECT_EQ(show(buffer), "");
    EXPECT_EQ(buffer.length(), 0u);
    // All 100 characters and the NUL fit; the sanitizer build catches an overrun.
    std::memset(buffer.getText(), 'a', 100);
    buffer.getText()[100] = '\0';
    // The length is counted up to the NUL, so the same block gave 0 before the fill and gives 100
    // now.
    EXPECT_EQ(buffer.length(), 100u);
}

TEST(OString, SetTextMayPointIntoItsOwnText) {
    OString s("abcdef");
    // The source lies inside the block being replaced, so its characters must be copied before
    // that block is released. Starting at index 2, "abcdef" becomes "cdef".
    s.setText(s.getText() + 2);
    EXPECT_EQ(show(s), "cdef");
    s.assign(s.getText());
    EXPECT_EQ(show(s), "cdef");
    s.setText(nullptr);
    EXPECT_EQ(s.getText(), nullptr);
}

TEST(OString, AssignFromAnotherString) {
    OString s("keep");
    // A null OString pointer leaves the text as it was, unlike setText with a null character
    // pointer, which removes it.
    s.assign(static_cast<const OString*>(nullptr));
    EXPECT_EQ(show(s), "keep");
    OString other("new");
    s.assign(&other);
    EXPECT_EQ(show(s), "new");
}

TEST(OString, NumbersAreFormatted) {
    // Floating-point values get at most 15 significant digits without trailing zeros. Two thirds
    // therefore ends in a rounded 7, and 0.1 stays "0.1" instead of showing its binary error.
    struct Case {
        std::function<void(OString&)> apply;
        const char* expected;
    } cases[] = {
        {[](OString& s) { s.assign(-5L); }, "-5"},
        {[](OString& s) { s.assign(4294967295UL); }, "4294967295"},
        {[](OString& s) { s.assign(-7); }, "-7"},
        {[](OString& s) { s.assign(7u); }, "7"},
        {[](OString& s) { s.assign(0.1); }, "0.1"},
        {[](OString& s) { s.assign(1e20); }, "1e+20"},
        {[](OString& s) { s.assign(2.0 / 3.0); }, "0.666666666666667"},
        {[](OString& s) { s.append(-12L); }, "n=-12"},
        {[](OString& s) { s.append(12UL); }, "n=12"},
        {[](OString& s) { s.append(3).append(4u); }, "n=34"},
        {[](OString& s) { s.append(0.5); }, "n=0.5"},
    };
    for (const Case& c : cases) {
        // Starting from "n=" separates the two operations: assign has to replace these characters
        // and append has to keep them.
        OString s("n=");
        c.apply(s);
        EXPECT_EQ(show(s), c.expected);
        EXPECT_EQ(s.length(), std::strlen(c.expected));
    }
}

TEST(OString, Append) {
    OString s("ab");
    // A null or empty argument adds nothing, and the call still returns the string, so the chain
    // goes on.
    s.append("cd").append(static_cast<const char*>(nullptr)).append("");
    EXPECT_EQ(show(s), "abcd");
    OString tail("ef");
    s.append(&tail).append(static_cast<const OString*>(nullptr));
    EXPECT_EQ(show(s), "abcdef");
    // The source is the very text being extended, so it has to be added exactly once, as it stood
    // before the call: 6 characters become 12.
    s.append(s);
    EXPECT_EQ(show(s), "abcdefabcdef");
}

TEST(OString, Edits) {
    // replaceExtension looks for a dot only behind the last slash, and a dot that begins the name
    // does not count. So "my.apps" keeps its dot, and ".ringtrak" gains ".INI" instead of being
    // replaced by it.
    struct Case {
        // Null gives a string with no text, and each edit tried on one must leave it that way
        // without reading characters.
        const char* before;
        // replaceAll goes from left to right and does not search what it has just put in: "aaa"
        // with "aa" to "b" gives "ba", and "x.x" with "x" to "xx" ends at "xx.xx". In
        // cutToCharacters the second argument limits the bytes: after "B" one of two bytes is
        // left, too few for the next character, which is dropped whole.
        std::function<void(OString&)> edit;
        const char* after; // null: no text
    } cases[] = {
        {"C:\\APP\\PROG.EXE", [](OString& s) { s.cutAtLast('.'); }, "C:\\APP\\PROG"},
        {"a.b.c", [](OString& s) { s.cutAtLast('.'); }, "a.b"},
        {"README", [](OString& s) { s.cutAtLast('.'); }, "README"},
        // Only the file's own name has an extension.
        {"/opt/my.apps/bin/ringtrak", [](OString& s) { s.replaceExtension(".INI"); },
         "/opt/my.apps/bin/ringtrak.INI"},
        {"/opt/bin/ringtrak.bin", [](OString& s) { s.replaceExtension(".INI"); },
         "/opt/bin/ringtrak.INI"},
        {"a.b/c.d.e", [](OString& s) { s.replaceExtension(".HLP"); }, "a.b/c.d.HLP"},
        {"/opt/my.apps/.ringtrak", [](OString& s) { s.replaceExtension(".INI"); },
         "/opt/my.apps/.ringtrak.INI"},
        {"ringtrak", [](OString& s) { s.replaceExtension(".INI"); }, "ringtrak.INI"},
        // Cuts by characters: "ü" is two bytes, the receiver four.
        {"B\xC3\xBCro", [](OString& s) { s.cutToCharacters(2); }, "B\xC3\xBC"},
        {"B\xC3\xBCro", [](OString& s) { s.cutToCharacters(4, 2); }, "B"},
        {"\xF0\x9F\x93\x9E call", [](OString& s) { s.cutToCharacters(1); }, "\xF0\x9F\x93\x9E"},
        {"abc", [](OString& s) { s.cutToCharacters(5); }, "abc"},
        // Bytes of no sequence count one each.
        {"\xE9t\xE9s", [](OString& s) { s.cutToCharacters(3); }, "\xE9t\xE9"},
        {"a\xE2\x82", [](OString& s) { s.cutToCharacters(2); }, "a\xE2"},
        {"abc  ", [](OString& s) { s.stripTrailing(' '); }, "abc"},
        {"   ", [](OString& s) { s.stripTrailing(' '); }, ""},
        {"a b", [](OString& s) { s.stripTrailing(' '); }, "a b"},
        {"abc", [](OString& s) { s.stripTrailing('\0'); }, "abc"},
        {"007", [](OString& s) { s.stripLeading('0'); }, "7"},
        {"000", [](OString& s) { s.stripLeading('0'); }, ""},
        {"100", [](OString& s) { s.stripLeading('0'); }, "100"},
        {"key=value=x", [](OString& s) { s.skipPastFirst('='); }, "value=x"},
        {"novalue", [](OString& s) { s.skipPastFirst('='); }, "novalue"},
        {"end=", [](OString& s) { s.skipPastFirst('='); }, ""},
        {"abc", [](OString& s) { s.skipPastFirst('\0'); }, "abc"},
        {"a\r\nb\r\n", [](OString& s) { s.replaceAll("\r\n", "\n"); }, "a\nb\n"},
        {"a\rb\nc", [](OString& s) { s.replaceAll("\r\n", "\n"); }, "a\rb\nc"},
        {"x.x", [](OString& s) { s.replaceAll("x", "xx"); }, "xx.xx"},
        {"aaa", [](OString& s) { s.replaceAll("aa", "b"); }, "ba"},
        {"abcabc", [](OString& s) { s.replaceAll("abc", ""); }, ""},
        {"abc", [](OString& s) { s.replaceAll("", "x"); }, "abc"},
        {"abc", [](OString& s) { s.replaceAll(nullptr, "x"); }, "abc"},
        {"abc", [](OString& s) { s.replaceAll("b", nullptr); }, "abc"},
        {"abc", [](OString& s) { s.replaceAll("z", "y"); }, "abc"},
        {nullptr, [](OString& s) { s.replaceAll("a", "b"); }, nullptr},
        {nullptr, [](OString& s) { s.stripTrailing(' '); }, nullptr},
        {nullptr, [](OString& s) { s.stripLeading(' '); }, nullptr},
        {nullptr, [](OString& s) { s.cutAtLast('.'); }, nullptr},
        {nullptr, [](OString& s) { s.skipPastFirst('.'); }, nullptr},
        {nullptr, [](OString& s) { s.replaceExtension(".INI"); }, nullptr},
        {nullptr, [](OString& s) { s.cutToCharacters(1); }, nullptr},
    };
    for (const Case& c : cases) {
        OString s(c.before);
        c.edit(s);
        SCOPED_TRACE(c.before ? c.before : "<none>");
        if (c.after) {
            EXPECT_EQ(show(s), c.after);
            // Every edit leaves a block of exactly the text's size, so the
            // length must agree with the characters up to the NUL.
            EXPECT_EQ(s.length(), std::strlen(c.after));
        } else {
            // A missing text must stay missing; an edit that turned it into an empty one would
            // fail here.
            EXPECT_EQ(s.getText(), nullptr);
        }
    }
}

TEST(OString, ComparesBytesAsUnsigned) {
    struct Case {
        const char* a;
        // A null stands for no text, which sorts before the empty text and equals only another
        // missing text.
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "abc", 0}, {"\xE9", "z", 1},
        {"", "a", -1},      {"b", "abc", 1},   {nullptr, "", -1}, {nullptr, nullptr, 0},
    };
    // The table gives only the direction, so results are reduced to -1, 0 or 1 before they are
    // compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        OString a(c.a), b(c.b);
        SCOPED_TRACE(std::string(c.a ? c.a : "<none>") + " vs " + (c.b ? c.b : "<none>"));
        EXPECT_EQ(sign(OString::compare(a, b)), c.sign);
        // Swapping the operands must turn the sign round, which checks each pair in both
        // directions.
        EXPECT_EQ(sign(OString::compare(b, a)), -c.sign);
        // The operators also accept a plain character pointer, null included, and must agree with
        // compare.
        EXPECT_EQ(a == c.b, c.sign == 0);
        EXPECT_EQ(a != c.b, c.sign != 0);
        EXPECT_EQ(a < c.b, c.sign < 0);
        EXPECT_EQ(a > c.b, c.sign > 0);
        EXPECT_EQ(a <= c.b, c.sign <= 0);
        EXPECT_EQ(a >= c.b, c.sign >= 0);
        EXPECT_EQ(a == b, c.sign == 0);
        EXPECT_EQ(a < b, c.sign < 0);
    }
    // The result is the difference of the first bytes that differ: 97 - 233 = -136. Read as
    // signed, 0xE9 would be -23 and the result would be positive.
    EXPECT_EQ(OString::compare(OString("a"), OString("\xE9")), 'a' - 0xE9);
}

TEST(OString, Streams) {
    std::ostringstream out;
    OString hello("hello");
    OString none;
    // A string with no text and a null pointer both write nothing, so the three bars end up next
    // to each other.
    out << hello << '|' << none << '|' << static_cast<const OString*>(nullptr) << '|' << &hello;
    EXPECT_EQ(out.str(), "hello|||hello");

    // The word is longer than one read takes. The blank behind it ends the last part before the
    // input ends, so only the read after that finds nothing.
    std::string longWord(300, 'w');
    std::istringstream in("  first second " + longWord + " ");
    OString word;
    in >> word;
    EXPECT_EQ(show(word), "first");
    in >> &word;
    EXPECT_EQ(show(word), "second");
    in >> word;
    // One read takes at most 259 characters of a word and leaves the rest in the stream for the
    // next.
    EXPECT_EQ(show(word), std::string(259, 'w'));
    in >> static_cast<OString*>(nullptr);
    in >> word;
    // The read into a null pointer took nothing from the input, so the remaining 300 - 259 = 41
    // characters are all here.
    EXPECT_EQ(show(word), std::string(41, 'w'));
    in >> word; // end of input leaves the string alone
    EXPECT_EQ(show(word), std::string(41, 'w'));
}

// Bundle n holds strings 16 * (n - 1) to 16 * n - 1: a code page word, then
// per string a length byte counting its NUL, and the bytes.
const unsigned char bundle2[] = {0x52, 0x03, 3, 'a', 'b', 0, 6,   's', 'e', 'c',
                                 'o',  'n',  0, 1,   0,   4, 'x', 0,   'y', 0};
// The second string claims more bytes than the resource holds.
const unsigned char damagedBundle[] = {0x52, 0x03, 2, 'a', 0, 200, 'b', 'c'};

TEST(OString, StringResources) {
    // Bundle 2 covers the ids 16 to 31 and bundle 7 the ids 96 to 111. Id 40 belongs to bundle 3,
    // which is deliberately not registered.
    ASSERT_EQ(DosRegisterResource(0, RT_STRING, 2, bundle2, sizeof bundle2), NO_ERROR);
    ASSERT_EQ(DosRegisterResource(0, RT_STRING, 7, damagedBundle, sizeof damagedBundle), NO_ERROR);
    struct Case {
        unsigned long id;
        // "ERROR" is the text given when a string cannot be had. Damage affects only the string
        // that has it: 96 is still read, although the length of 97 runs past the end.
        const char* expected;
    } cases[] = {
        {16, "ab"},    {17, "secon"}, {18, ""}, // a string of length 1 is the empty text
        {19, "x"},                              // the text ends at its NUL
        {20, "ERROR"},                          // past the end of the bundle
        {96, "a"},     {97, "ERROR"},           // damaged length
        {40, "ERROR"},                          // bundle 3 does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A failed lookup does not throw; the constructor still yields a usable string.
        OString s(c.id, HMODULE(0));
        EXPECT_EQ(show(s), c.expected);
    }
}

} // namespace
