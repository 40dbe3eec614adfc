// Address book files into the phone book: vCard and CSV as address books
// write them, duplicates reported instead of added, damaged files refused
// whole.

#include "phonebook/ContactImport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// CONTACT_FIXTURES is a string literal set outside this source, the folder of the sample files.
std::string fixture(const char* name) {
    return std::string(CONTACT_FIXTURES) + "/" + name;
}

// The entries that the import reports as added, in the report's order. Comparing them with
// entries() shows whether report and book agree.
Pairs added(const ImportReport& r) {
    Pairs out;
    for (const auto& item : r.added) {
        out.emplace_back(item.number, item.name);
    }
    return out;
}

// An item without a number is shown by its name instead, which is how "Nobody" gets into the
// expected lists.
Pairs skipped(const ImportReport& r) {
    Pairs out;
    for (const auto& item : r.skipped) {
        out.emplace_back(item.number.empty() ? item.name : item.number, item.reason);
    }
    return out;
}

// Walks the book with its own first() and next(), so the pairs come in the book's order and with
// the numbers as it stores them.
Pairs entries(Phonebook& book) {
    Pairs out;
    for (PhoneEntry* e = book.first(); e; e = book.next()) {
        out.emplace_back(e->number.getText(), e->description.getText());
    }
    return out;
}

// The book's path does not exist and no test here loads or saves, so each starts with an empty
// book in memory.
class ContactImportTest : public ::testing::Test {
protected:
    // Without a number plan the book has no E.164 forms, and an entry written as "030 1234567"
    // would not be found by its international number.
    void SetUp() override { book.setNumberPlan(std::make_shared<const NumberPlan>("DE", "30")); }
    Phonebook book{"/nonexistent/RINGTRAK.PBK"};
    NumberPlan berlin{"DE", "30"};
};

} // namespace

TEST_F(ContactImportTest, VCardsOfEveryVersionGiveEveryNumberOfEveryCard) {
    const ImportReport r = importContacts(fixture("contacts.vcf").c_str(), book, berlin);
    ASSERT_TRUE(r.ok) << r.error;
    const Pairs expected = {
        {"+49301234567", "Office Berlin"},
        {"+491761234567", "Office Berlin"},
        {"+4312345678", "Dr. J\u00fcrgen M\u00fcller"}, // N without FN; tel: URI with ext
        {"+12025550123", "Dr. J\u00fcrgen M\u00fcller"},
        {"+49309876543", "Caf\u00e9 am Markt"}, // quoted-printable with a soft break
        {"110", "Long, folded name"},           // folded line, escaped comma; no E.164 form
    };
    // The same list is expected from the report and from the book: nothing is added unreported,
    // and the order of the file is kept.
    EXPECT_EQ(added(r), expected);
    EXPECT_EQ(entries(book), expected);
    // 0049301234567 is the first card's +49301234567 in another writing. Skipped items show the
    // number as the file has it, not the E.164 form.
    EXPECT_EQ(skipped(r),
              (Pairs{{"0049301234567", "twice in the file"}, {"Nobody", "no phone number"}}));
    OString found;
    // The octet 0xA1 marks a national number, so the plan puts +49 before 301234567 and the
    // imported entry is found without its leading zero.
    EXPECT_TRUE(book.lookUp("301234567", berlin.toE164("301234567", 0xA1).c_str(), found));
    EXPECT_STREQ(found.getText(), "Office Berlin");
}

TEST_F(ContactImportTest, CsvWithAndWithoutAHeadingRow) {
    // Written with a blank here and with a slash in the file, so the duplicate can be recognised
    // only by the common form +49301234567.
    ASSERT_TRUE(book.add("030 1234567", "Already there"));
    ImportReport r = importContacts(fixture("google.csv").c_str(), book, berlin);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(added(r), (Pairs{{"+491761234567", "Office"},
                               {"+491767654321", "Office"},
                               {"+4940123456", "Anna Schmidt"},
                               {"+12025550123", "Smith, John"}}));
    EXPECT_EQ(skipped(r),
              (Pairs{{"030/1234567", "already in the phone book"}, {"Nobody", "no phone number"}}));

    // This book gets no number plan, yet numbers are stored in E.164 form and a repeated one is
    // noticed, because the importer works with the plan it is passed.
    Phonebook other("/nonexistent/RINGTRAK.PBK");
    r = importContacts(fixture("plain.csv").c_str(), other, berlin);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(added(r), (Pairs{{"+49301234567", "Office"}, {"+49305556677", "Line \"2\" \u00e4"}}));
    EXPECT_EQ(skipped(r), (Pairs{{"+49 30 1234567", "twice in the file"}}));
}

TEST_F(ContactImportTest, ADamagedFileSaysWhereAndAddsNothing) {
    // One entry from before shows that a refused file neither adds to the book nor takes anything
    // away.
    ASSERT_TRUE(book.add("0301234567", "Kept"));
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"damaged.vcf", "line 6: the card that begins here does not end (END:VCARD is missing)"},
        {"damaged.csv", "line 3: a quoted field does not end"},
        {"missing.vcf", "cannot open"},
    };
    for (const Case& c : cases) {
        const ImportReport r = importContacts(fixture(c.file).c_str(), book, berlin);
        EXPECT_FALSE(r.ok) << c.file;
        // Looks for the message anywhere in the error, so other text may stand around it.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.file << ": " << r.error;
        EXPECT_TRUE(r.added.empty());
        EXPECT_EQ(entries(book), (Pairs{{"0301234567", "Kept"}})) << c.file;
    }
    // Texts that break the structure in other ways.
    for (const char* text :
         {"BEGIN:VCARD\r\nVERSION:3.0\r\nno colon here\r\nEND:VCARD\r\n",
          "BEGIN:VCARD\r\nVERSION:9.9\r\nTEL:1\r\nEND:VCARD\r\n",
          "BEGIN:VCARD\nBEGIN:VCARD\nEND:VCARD\n", "BEGIN:VCARD\nEND:VCARD\nTEL:0301234567\n"}) {
        // The four texts are a line without a colon, an unknown version, a card begun inside
        // another and a property after the card's end. All are refused as a whole, with the line
        // named first.
        const ImportReport r = importContactText(text, book, berlin);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.error.rfind("line ", 0), 0u) << r.error;
    }
    // The length is given because the text holds a NUL: built from the literal alone, the string
    // would end after 7 characters and the NUL would never reach the importer.
    EXPECT_FALSE(importContactText(std::string("0301,A\n\0\n", 9), book, berlin).ok);
    EXPECT_EQ(book.count(), 1ul);
}

// A line break inside a quoted name becomes a blank, since a line feed would end the entry in the
// book's file. A number with a service code before it has no E.164 form and is kept as written, so
// it is no duplicate of 0301234567.
TEST_F(ContactImportTest, NamesAndNumbersThatTheBookCannotTakeAsTheyStand) {
    const ImportReport r = importContactText("number,name\n"
                                             "0800 FLOWERS,Shop\n"
                                             "0301234567,\"Two\nlines\"\n"
                                             "*31#0301234567,Hidden\n",
                                             book, berlin);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(added(r), (Pairs{{"+49301234567", "Two lines"}, {"*31#0301234567", "Hidden"}}));
    EXPECT_EQ(skipped(r), (Pairs{{"0800 FLOWERS", "not a phone number"}}));
}

// Names holding control characters (an ESC sequence for a terminal that
// shows the log, the 0x01 that the vCard reader once split at, C1 controls
// written in UTF-8) keep every other character, each control one as '?', in
// the report as in the book; numbers with one are no numbers.
TEST_F(ContactImportTest, ControlCharactersOfNamesBecomeQuestionMarks) {
    // Wraps one property in a card that is otherwise complete, so that the name is all that
    // differs between the vCard cases.
    auto card = [](const std::string& property) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + property + "\r\nTEL:0301000000\r\nEND:VCARD\r\n";
    };
    // U+009B takes two bytes in UTF-8 but gives a single '?'. Some literals are split because a
    // hex escape would otherwise take the digits or letters after it as its own. The N property
    // holds the last name first, so "Evil;Eve" becomes "Eve Evil", and of ORG only the part before
    // the semicolon is used.
    struct Case {
        const char* what;
        std::string text;
        std::string name;
    } cases[] = {
        {"CSV, a colour sequence", "0301000000,\"\x1b[31mRed\x1b[0m\"\n", "?[31mRed?[0m"},
        {"CSV, a title sequence", "0301000000,\x1b]0;owned\x07 Name\n", "?]0;owned? Name"},
        {"CSV, 0x01", "0301000000,Gre\x01ta\n", "Gre?ta"},
        {"CSV, BEL, BS and DEL", "0301000000,Ring\x07\x08\x7f\n", "Ring???"},
        {"CSV, CSI written in UTF-8",
         "0301000000,\xc2\x9b"
         "31mX\n",
         "?31mX"},
        {"CSV, a first and a last name", "first name,last name,phone\nEve\x1b,Evil,0301000000\n",
         "Eve? Evil"},
        {"vCard FN, 0x01", card("FN:Gre\x01ta"), "Gre?ta"},
        {"vCard FN, a clearing sequence", card("FN:\x1b[2J\x1b[HClear"), "?[2J?[HClear"},
        {"vCard FN, quoted-printable", card("FN;ENCODING=QUOTED-PRINTABLE:=1B[31mQ=01P"),
         "?[31mQ?P"},
        {"vCard N", card("N:Evil\x1b;Eve;;;"), "Eve Evil?"},
        {"vCard ORG",
         card("ORG:\x1b"
              "Acme;Sales"),
         "?Acme"},
        {"letters of any script stay", "0301000000,J\u00fcrgen \u03a9mega \u65e5\n",
         "J\u00fcrgen \u03a9mega \u65e5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same number, so in a shared book every one after the first would be
        // skipped as a duplicate.
        Phonebook fresh("/nonexistent/RINGTRAK.PBK");
        const ImportReport r = importContactText(c.text, fresh, berlin);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(added(r), (Pairs{{"+49301000000", c.name}}));
        EXPECT_EQ(entries(fresh), (Pairs{{"+49301000000", c.name}}));
    }

    // A number with a control character is no number, and is reported
    // without it.
    const ImportReport r = importContactText(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve\r\nTEL:0301000000\x01\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:9\x1b[31m\r\nEND:VCARD\r\n",
        book, berlin);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "line 7: vCard version 9?[31m is not known");
    // The first card alone is a sound file: a bad number only skips its item, while the unknown
    // version above refused everything.
    const ImportReport one = importContactText(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve\r\nTEL:0301000000\x01\r\nEND:VCARD\r\n", book,
        berlin);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_TRUE(one.added.empty());
    // The control character shows as '?' in the report, so the number can be printed and still be
    // recognised.
    EXPECT_EQ(skipped(one), (Pairs{{"0301000000?", "not a phone number"}}));
}
