// Dialogs from a template: loading, controls found by id, the keys, placing,
// and the modal form.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/pm/ODialog.h"
#include "lib/pm/OEntryField.h"
#include "lib/pm/OListBox.h"
#include "lib/pm/OPMException.h"

#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

using namespace libpm;

namespace {

// Loads dialogs from a template held in memory and checks the objects laid over them. A control is
// constructed with its id only; its window exists after `load()`, and `attach()` then finds it by
// that id, so the calls need this order. Tests reach the dialog by direct calls, by key clicks on
// the underlying widget, and by a posted message that ends the modal form. Failing steps are told
// apart by the text of the exception they throw.
constexpr ULONG sampleId = 9401;
constexpr ULONG nameId = 101;
constexpr ULONG listId = 102;
// Lies in the range from `WM_USER` up that is left to applications, so it can't collide with a
// system message.
constexpr ULONG WM_DISMISS = WM_USER + 7;

// The four numbers are x, y, width and height, with y counted upwards from the bottom edge: the
// field at 62 is near the top of a dialog 76 high, the buttons at 4 are at its foot. `BS_DEFAULT`
// on the OK button is what the Enter key test relies on.
const DlgItem sampleItems[] = {
    {WC_STATIC, 100, "Name:", 6, 62, 40, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_ENTRYFIELD, nameId, "", 50, 62, 110, 8, ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE},
    {WC_LISTBOX, listId, "", 6, 22, 154, 34, WS_VISIBLE},
    {WC_BUTTON, DID_OK, "~OK", 6, 4, 46, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
    {WC_BUTTON, DID_CANCEL, "~Cancel", 58, 4, 46, 14, BS_PUSHBUTTON | WS_VISIBLE},
};
const DlgTemplate sampleTemplate{.pszTitle = "Sample",
                                 .cx = 166,
                                 .cy = 76,
                                 .flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                                 .items = sampleItems,
                                 .cItems = sizeof sampleItems / sizeof sampleItems[0]};

// As the program's dialogs are built: controls in the constructor, attached
// once the dialog has loaded.
class SampleDlg : public ODialog {
public:
    explicit SampleDlg(HWND parent = HWND_DESKTOP)
        : ODialog(parent, HWND_DESKTOP, sampleId), name(nameId, *this, 0, 15),
          calls(listId, *this, 0, FALSE) {}

    // `load()` has to come first, since `attach` searches among the children of `hwnd`. An id that
    // isn't found there makes it throw.
    void open() {
        load();
        name.attach(hwnd);
        calls.attach(hwnd);
    }

    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
        switch (msg) {
        // The message is posted, not handled on the spot, so the dismissal happens from the
        // message queue after initialisation has returned. With `postOnInit` unset the dialog
        // stays until its object goes.
        case WM_INITDLG:
            if (postOnInit)
                WinPostMsg(hwnd, WM_DISMISS, 0, 0);
            return 1;
        case WM_DISMISS:
            dismiss(42);
            return 1;
        // Commands are recorded and not passed on to `ODialog`, so neither Enter nor Escape
        // reaches the base class's handling. The command id is in the low half of the first
        // parameter.
        case WM_COMMAND:
            commands.push_back(SHORT1FROMMP(mp1));
            return 1;
        default:
            return ODialog::handleMessage(msg, mp1, mp2);
        }
    }

    OEntryField name;
    OListBox calls;
    std::vector<USHORT> commands;
    bool postOnInit = false;
};

class DialogTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        static const ResourceEntry entries[] = {dialogResource(sampleId, sampleTemplate)};
        ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
    }
    // The record starts zeroed, so a failed query gives zeros and not leftovers.
    static SWP position(HWND hwnd) {
        SWP swp{};
        WinQueryWindowPos(hwnd, &swp);
        return swp;
    }
};

TEST_F(DialogTest, ControlsAreFoundByIdAndAnswer) {
    SampleDlg dialog;
    dialog.open();
    EXPECT_EQ(HWND(dialog.name.hwnd), WinWindowFromID(dialog.hwnd, nameId));
    EXPECT_FALSE(WinIsWindowVisible(dialog.hwnd)) << "templates are hidden until shown";

    // The earlier value shows that a read of an empty field replaces the text with null and
    // doesn't leave it alone. Callers have to look at the result before they use the characters.
    OString text("before");
    EXPECT_FALSE(dialog.name.getText(text));
    EXPECT_EQ(text.getText(), nullptr) << "an empty field gives no text";
    // The field was constructed with a limit of 15. Of the 20 characters in the second row the
    // first 15 stay and "67890" is lost; exactly 15 pass unchanged.
    struct Case {
        const char* set;
        const char* got;
    } cases[] = {{"123456789012345", "123456789012345"},
                 {"12345678901234567890", "123456789012345"}};
    for (const Case& c : cases) {
        dialog.name.setText(c.set);
        ASSERT_TRUE(dialog.name.getText(text));
        EXPECT_STREQ(text.getText(), c.got) << "the limit of 15 holds";
    }
    dialog.name.setSelection(0, 5);
    // 99 can't be a position in a text of 15 characters, so outputs that weren't written would
    // show. A start of 0 must not be taken for "no selection".
    USHORT start = 99, end = 99;
    EXPECT_TRUE(dialog.name.querySelection(start, end)) << "a selection from the first character";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);

    EXPECT_EQ(dialog.calls.insertItem("first"), 0);
    EXPECT_EQ(dialog.calls.insertItem("second"), 1);
    // A null text adds nothing: the count stays 2 and item 1 is still "second". The returned 0 is
    // also a valid index, so the result alone doesn't reveal that nothing was inserted.
    EXPECT_EQ(dialog.calls.insertItem(nullptr), 0);
    EXPECT_EQ(dialog.calls.itemCount(), 2);
    // The result is the length of the text, 6 for "second".
    EXPECT_EQ(dialog.calls.itemText(1, text), 6);
    EXPECT_STREQ(text.getText(), "second");
    EXPECT_EQ(dialog.calls.selection(), LIT_NONE);
    dialog.calls.selectItem(1);
    EXPECT_EQ(dialog.calls.selection(), 1);

    dialog.hide();
    dialog.show();
    EXPECT_TRUE(WinIsWindowVisible(dialog.hwnd));
    ASSERT_TRUE(dialog.name.getText(text));
    EXPECT_STREQ(text.getText(), "123456789012345") << "hide and show keep the controls";
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    USHORT command;
};

// Combines the fixture with a parameter, so each key runs as a test of its own with a fresh
// application and dialog.
class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, ReachTheDialogAsCommands) {
    SampleDlg dialog;
    dialog.open();
    dialog.show();
    // The key goes to the entry field and not to the dialog, so it has to travel from the control
    // to its dialog before it becomes a command.
    QTest::keyClick(PmSeamWidget(dialog.name.hwnd), GetParam().key);
    // The command may arrive through the queue, so messages are run until one is there. The
    // comparison with a vector of one then also rules out a second.
    ASSERT_TRUE(runUntil([&] { return !dialog.commands.empty(); }));
    EXPECT_EQ(dialog.commands, std::vector<USHORT>{GetParam().command});
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
                         ::testing::Values(KeyCase{"EnterPressesTheDefaultButton", Qt::Key_Return,
                                                   DID_OK},
                                           KeyCase{"EscapeCancels", Qt::Key_Escape, DID_CANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, CenterModes) {
    LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // One parent is narrower than the dialog, the other three screens wide, so plain centring
    // would put the dialog outside on either side. For a width of 300 in 60 the offset would be
    // (60 - 300) / 2 = -120, where 0 is expected.
    RecordingFrame narrow;
    narrow.create("LibPmNarrowParent");
    narrow.place(60, 40, false);
    RecordingFrame wide;
    wide.create("LibPmWideParent");
    wide.place(screenWidth * 3, 40, false);

    struct Case {
        const char* name;
        HWND parent;
        int mode;
    } cases[] = {
        {"screen", HWND_DESKTOP, 0},
        {"narrow parent", narrow.frameWindow(), 1},
        {"wide parent", wide.frameWindow(), 1},
        {"other mode", HWND_DESKTOP, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDlg dialog(c.parent);
        dialog.open();
        // Template sizes are in dialog units, which depend on the font. Fixed pixels make the
        // expected values computable, and the odd start at 7, 9 shows whether an unknown mode left
        // the dialog alone.
        WinSetWindowPos(dialog.hwnd, 0, 7, 9, 300, 200, SWP_MOVE | SWP_SIZE);
        dialog.center(c.mode);
        SWP swp = position(dialog.hwnd);
        switch (c.mode) {
        case 0:
            EXPECT_EQ(swp.x, (screenWidth - 300) / 2);
            EXPECT_EQ(swp.y, (screenHeight - 200) / 2);
            break;
        case 1:
            // On a screen 1000 wide the wide parent's middle would give (3000 - 300) / 2 = 1350;
            // the dialog has to stop at 1000 - 300 = 700, its right edge on the screen's.
            if (c.parent == narrow.frameWindow())
                EXPECT_EQ(swp.x, 0) << "wider than its parent";
            else
                EXPECT_EQ(swp.x, screenWidth - 300) << "kept inside the screen";
            EXPECT_EQ(swp.y, 0);
            break;
        default:
            EXPECT_EQ(swp.x, 7);
            EXPECT_EQ(swp.y, 9);
        }
    }
}

TEST_F(DialogTest, RunReturnsTheDismissValue) {
    SampleDlg dialog;
    // `run()` does its own loading, so `open()` isn't called and the controls stay unattached. The
    // value travels from WM_INITDLG through the posted message to `dismiss(42)`, and the window is
    // gone when `run()` returns.
    dialog.postOnInit = true;
    EXPECT_EQ(dialog.run(), 42u);
    EXPECT_EQ(HWND(dialog.hwnd), 0u);
}

TEST_F(DialogTest, AMissingTemplate) {
    // No template has this id. `load()` reports that by an exception, while `run()` below returns
    // `DID_ERROR`, so callers of the modal form have to check the result.
    ODialog missing(9499);
    try {
        missing.load();
        FAIL() << "loaded";
    } catch (const OPMException& e) {
        EXPECT_STREQ(e.text.getText(), "L160");
        EXPECT_EQ(e.severity, 1);
    }
    ODialog modal(9499);
    EXPECT_EQ(modal.run(), DID_ERROR);
}

TEST_F(DialogTest, APlaceholderGivesItsPlaceAndGoes) {
    SampleDlg dialog;
    dialog.open();
    // Read before the replacement takes the place, because the placeholder's window is destroyed
    // by that call and can't be asked afterwards.
    SWP expected = position(WinWindowFromID(dialog.hwnd, listId));
    OListBox replacement(listId, dialog.hwnd, 0, FALSE);
    SWP taken{};
    replacement.takePlaceholder(listId, taken);
    EXPECT_EQ(taken.x, expected.x);
    EXPECT_EQ(taken.cy, expected.cy);
    EXPECT_EQ(WinWindowFromID(dialog.hwnd, listId), 0u);
    try {
        // The id now finds no window, so a second attempt throws.
        replacement.takePlaceholder(listId, taken);
        FAIL() << "taken twice";
    } catch (const OPMException& e) {
        EXPECT_STREQ(e.text.getText(), "L137");
    }
}

TEST_F(DialogTest, AttachToAMissingItem) {
    SampleDlg dialog;
    dialog.load();
    // The template has no item 555. A failed attach gives L138, where a placeholder that isn't
    // there gives L137.
    OEntryField stray(555, dialog, 0, 10);
    try {
        stray.attach(dialog.hwnd);
        FAIL() << "attached";
    } catch (const OPMException& e) {
        EXPECT_STREQ(e.text.getText(), "L138");
    }
}

} // namespace
