// Pictures of a sample frame and a sample dialog, as a user would see them.
// RINGTRAK_SHOT_DIR, when set, names a directory that keeps a copy of them.

#include "LibPmFixture.h"

#include "lib/pm/ODialog.h"
#include "lib/pm/OEntryField.h"
#include "lib/pm/OListBox.h"
#include "lib/pm/OStatusLine.h"

#include <QImage>

#include <cstdlib>
#include <string>

using namespace libpm;

namespace {

// Positions are in dialog units counted from the bottom left corner, so the row at y 78 is the top
// one in a dialog 92 high, and the buttons at y 4 are at the bottom.
const DlgItem sampleItems[] = {
    {WC_STATIC, 100, "Number:", 6, 78, 44, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_STATIC, 101, "0815 4711", 54, 78, 110, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_STATIC, 102, "Description:", 6, 64, 44, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_ENTRYFIELD, 103, "", 54, 64, 110, 8, ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE},
    {WC_LISTBOX, 104, "", 6, 24, 158, 34, WS_VISIBLE},
    {WC_BUTTON, DID_OK, "~Add", 6, 4, 46, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
    {WC_BUTTON, DID_CANCEL, "~Cancel", 60, 4, 46, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 105, "~Help", 114, 4, 46, 14, BS_PUSHBUTTON | BS_HELP | WS_VISIBLE},
};
const DlgTemplate sampleTemplate{.pszTitle = "Add Identification",
                                 .cx = 170,
                                 .cy = 92,
                                 .flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                                 .items = sampleItems,
                                 .cItems = sizeof sampleItems / sizeof sampleItems[0]};

// Saves the picture of hwnd and loads it back; keeps a copy when asked to.
QImage picture(HWND hwnd, const std::string& path, const char* name) {
    // A failed shot gives a null QImage, which the callers catch with isNull() before they look at
    // its size.
    if (!WinShotToPng(hwnd, path.c_str()))
        return {};
    // This copy_file throws when it fails, so a directory that does not exist fails the test
    // instead of silently keeping no copy. Pictures of an earlier run are replaced.
    if (const char* keep = std::getenv("RINGTRAK_SHOT_DIR"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    return QImage(QString::fromStdString(path));
}

TEST_F(AppTest, RendersASampleFrameAndDialog) {
    OStatusLine line(1, HWND_DESKTOP, TRUE);
    line.create();
    line.setText("Tue Jul 22 22:22:22 ISDN-Interface started for NCP_ACTIVE!");
    // The size is taken while the sample text above is set. The frame keeps it when the shorter
    // text below replaces that one.
    LONG cx = line.textWidth();
    LONG cy = line.textHeight();
    line.setText("Wed Jul  2 09:05:03 1997  Anonymous calling EAZ/MSN 1");
    // The height goes before the width here. The two size checks on the picture would show them
    // swapped.
    line.setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE | SWP_SHOW, cy, cx, 200, 200);
    QImage frame = picture(line.frameWindow(), dir.file("frame.png"), "libpm-frame.png");
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.width(), cx);
    EXPECT_EQ(frame.height(), cy);

    static const ResourceEntry entries[] = {dialogResource(9801, sampleTemplate)};
    ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
    ODialog dialog(9801);
    dialog.load();
    // The template has already made controls 103 and 104. These objects only attach to them, so
    // the dialog must be loaded first to have a window handle.
    OEntryField description(103, dialog, 0, 260);
    description.attach(dialog.hwnd);
    description.setText("Grandmother");
    OListBox calls(104, dialog, 0, TRUE);
    calls.attach(dialog.hwnd);
    calls.insertItem("Wed Jul  2 09:05:03 1997  0815 4711 calling EAZ/MSN 1");
    calls.insertItem("Wed Jul  2 09:12:44 1997  Anonymous calling EAZ/MSN 3");
    dialog.center(0);
    dialog.show();
    QImage box = picture(dialog.hwnd, dir.file("dialog.png"), "libpm-dialog.png");
    ASSERT_FALSE(box.isNull());
    SWP swp{};
    WinQueryWindowPos(dialog.hwnd, &swp);
    // The picture takes in the title bar, which the height in swp leaves out, so it must be
    // strictly taller, while the width may be equal.
    EXPECT_GE(box.width(), swp.cx);
    EXPECT_GT(box.height(), swp.cy) << "with its title bar";
}

} // namespace
