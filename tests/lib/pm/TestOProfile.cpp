// Profiles: records and texts round-trip through the file, names are listed
// in the file's order, and deletions take keys and applications away.

#include "LibPmFixture.h"

#include "lib/pm/OWindow.h"
#include "lib/profile/OProfile.h"

#include <cstring>
#include <string>
#include <vector>

using namespace libpm;

namespace {

// Copies the names out of the list that the profile owns and the next successful query fills anew.
// It moves the list's own cursor, and a query has to come first.
std::vector<std::string> names(OProfile& profile) {
    std::vector<std::string> out;
    List<OString>& list = profile.nameList();
    for (OString* s = list.first(); s; s = list.next())
        out.push_back(s->getText());
    return out;
}

// Each test starts with an open profile in the test's own directory. A failed open in SetUp is
// fatal, so the test body does not run then.
class ProfileTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        file = dir.file("RINGTRAK.INI");
        ASSERT_TRUE(profile.open(file.c_str()));
    }
    std::string file;
    OProfile profile;
};

TEST_F(ProfileTest, RecordsAndTextsRoundTripThroughTheFile) {
    PresParams written{0x00102030, -40, "8.Helv"};
    written.font[20] = '\x01'; // bytes after the terminator are kept too
    ASSERT_TRUE(profile.writeData("SETUP", "PPARMS", &written, sizeof written));
    // 13 is the 12 characters and the terminator, which is stored with the text.
    ASSERT_TRUE(profile.writeData("FILES", "LOGFILE", "RINGTRAK.LOG", 13));
    // Closed and read through a second object, so that the values come from the file and not from
    // memory.
    ASSERT_TRUE(profile.close());

    OProfile reopened(file.c_str());
    PresParams read{};
    // Holds the room on the way in and the stored length on the way out, so it is set again before
    // each query, also after one that failed.
    ULONG size = sizeof read;
    ASSERT_TRUE(reopened.queryData("SETUP", "PPARMS", &read, &size));
    EXPECT_EQ(size, sizeof read);
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);

    ASSERT_TRUE(reopened.queryString("FILES", "LOGFILE"));
    EXPECT_STREQ(reopened.getValue(), "RINGTRAK.LOG");

    // Four bytes are fewer than the record has; the query has to fail rather than hand over a
    // part.
    char small[4];
    size = sizeof small;
    EXPECT_FALSE(reopened.queryData("SETUP", "PPARMS", small, &size)) << "does not fit";
    size = sizeof read;
    EXPECT_FALSE(reopened.queryData("SETUP", "NOKEY", &read, &size));
    EXPECT_FALSE(reopened.queryString("NOAPP", "LOGFILE"));
}

// The value fills queryRoom to the last byte and brings no terminator, so getValue() has to supply
// one behind it.
TEST_F(ProfileTest, AFullBufferWithoutATerminatorIsStillOneText) {
    std::string text(OProfile::queryRoom, 'z');
    ASSERT_TRUE(profile.writeData("FILES", "LONG", text.data(), OProfile::queryRoom));
    ASSERT_TRUE(profile.queryString("FILES", "LONG"));
    EXPECT_EQ(std::string(profile.getValue()), text);
}

TEST_F(ProfileTest, QueryTextReadsATextOfAnyLength) {
    // 100 characters more than queryString has room for, so queryText cannot go through that fixed
    // buffer.
    std::string text(OProfile::queryRoom + 100, 'z');
    ASSERT_TRUE(profile.writeData("FILES", "LONG", text.c_str(), text.size() + 1));
    ASSERT_TRUE(profile.writeData("FILES", "EMPTY", "", 1));
    // 5 + 1 + 6 + 1 = 13 bytes: both texts are stored, but reading ends at the first terminator.
    ASSERT_TRUE(profile.writeData("FILES", "TWO", "first\0second", 13));
    OString read("before");
    ASSERT_TRUE(profile.queryText("FILES", "LONG", read));
    EXPECT_EQ(std::string(read.getText()), text);
    ASSERT_TRUE(profile.queryText("FILES", "EMPTY", read));
    EXPECT_STREQ(read.getText(), "");
    ASSERT_TRUE(profile.queryText("FILES", "TWO", read));
    EXPECT_STREQ(read.getText(), "first");
    // A failed query must not clear the caller's string, which still holds the text of the query
    // before.
    EXPECT_FALSE(profile.queryText("FILES", "NOKEY", read));
    EXPECT_STREQ(read.getText(), "first") << "left as it was";
}

TEST_F(ProfileTest, NamesInTheFilesOrderAndDeletions) {
    for (const char* key : {"A", "B", "C"})
        ASSERT_TRUE(profile.writeData("SETUP", key, "1", 1));
    ASSERT_TRUE(profile.writeData("FILES", "PHONEBOOK", "RINGTRAK.PBK", 13));

    ASSERT_TRUE(profile.queryKeys("SETUP"));
    EXPECT_EQ(names(profile), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(profile.queryKeys("NOAPP"));
    EXPECT_EQ(names(profile), (std::vector<std::string>{"A", "B", "C"})) << "left as it was";
    // SETUP before FILES is the order of writing, not of the alphabet, so a sorted list would fail
    // here.
    ASSERT_TRUE(profile.queryApps());
    EXPECT_EQ(names(profile), (std::vector<std::string>{"SETUP", "FILES"}));

    ASSERT_TRUE(profile.deleteKey("SETUP", "B"));
    ASSERT_TRUE(profile.queryKeys("SETUP"));
    EXPECT_EQ(names(profile), (std::vector<std::string>{"A", "C"}));
    // Once its keys are gone, the application answers like one that never existed: the query fails
    // instead of giving an empty list.
    ASSERT_TRUE(profile.deleteApp("SETUP"));
    EXPECT_FALSE(profile.queryKeys("SETUP"));
}

// A closed profile refuses to write and to list names; it does not open its file again by itself.
TEST_F(ProfileTest, AClosedProfileFails) {
    ASSERT_TRUE(profile.close());
    EXPECT_FALSE(profile.isOpen());
    EXPECT_FALSE(profile.writeData("SETUP", "A", "1", 1));
    EXPECT_FALSE(profile.queryKeys("SETUP"));
}

} // namespace

namespace {

// The list box's id, 10, is the one that fillItem and the item queries below use.
const DlgItem pickerItems[] = {{WC_LISTBOX, 10, "", 4, 4, 100, 60, WS_VISIBLE}};
const DlgTemplate pickerTemplate{.cx = 110, .cy = 70, .items = pickerItems, .cItems = 1};

TEST_F(ProfileTest, FillItemPutsTheNamesSortedIntoAListBox) {
    static const ResourceEntry entries[] = {dialogResource(9601, pickerTemplate)};
    ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
    // Written out of order, so that the sorted result cannot come from the file's order.
    for (const char* key : {"delta", "alpha", "charlie"})
        ASSERT_TRUE(profile.writeData("NAMES", key, "1", 1));
    // fillItem takes the names of the last query, so this has to come first.
    ASSERT_TRUE(profile.queryKeys("NAMES"));

    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 9601, nullptr);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(profile.fillItem(dialog, 10));
    std::vector<std::string> items;
    for (USHORT i = 0; i < 3; ++i) {
        // Zeroed for each item, so that an item that is not there reads as an empty text and not
        // as the one before.
        char text[32] = {};
        WinSendDlgItemMsg(dialog, 10, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text),
                          MPFROMP(text));
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"alpha", "charlie", "delta"}));
    WinDestroyWindow(dialog);
}

} // namespace
