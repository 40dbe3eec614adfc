// Pictures of a frame and a dialog, as the README shows them.

#include "PmTestFixture.h"

#include <QImage>

using namespace pmtest;

namespace {

// Serves as client window of both frames in the test. Messages other than WM_PAINT take the
// default path, so painting is its sole own behaviour.
MRESULT textProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    // A length of -1 means the text ends at its zero byte. DT_ERASERECT fills the whole rectangle
    // before the text is drawn, so the picture holds no leftover pixels around it.
    WinDrawText(hps, -1, " Wed Jul  2 09:05:03 1997  Anonymous calling EAZ/MSN 1 ", &r,
                SYSCLR_WINDOWTEXT, SYSCLR_BUTTONMIDDLE, DT_VCENTER | DT_ERASERECT);
    WinEndPaint(hps);
    return 0;
}

// Coordinates are dialog units counted from the bottom left corner, so the buttons at y 5 form the
// lowest row and the number at y 39 the highest.
const DlgItem kItems[] = {
    {WC_STATIC, 103, "Number", 6, 39, 50, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_STATIC, 101, "0815", 63, 39, 108, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_STATIC, 104, "Description", 6, 25, 50, 8, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {WC_ENTRYFIELD, 102, "", 65, 25, 104, 8, ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE},
    {WC_BUTTON, 1, "~Add", 4, 5, 51, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
    {WC_BUTTON, 2, "~Cancel", 62, 5, 51, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {WC_BUTTON, 105, "~Help", 120, 5, 51, 14, BS_PUSHBUTTON | BS_HELP | WS_VISIBLE},
};
const DlgTemplate kDialog{.pszTitle = "Add Identification to Phonebook",
                          .x = 22,
                          .y = 130,
                          .cx = 177,
                          .cy = 54,
                          .flCreateFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                          .items = kItems,
                          .cItems = sizeof kItems / sizeof kItems[0]};

// Stops at the first pixel that differs from the top left one, so a picture of one flat colour
// gives false. It reads pixel (0, 0) at once and needs a non-null image, which the test asserts
// beforehand.
bool varied(const QImage& img) {
    QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

TEST(Shot, FramesAndDialogsBecomePngFiles) {
    TempDir dir;
    FrameWithClient frameless("PmTestShotText", textProc, FCF_NOBYTEALIGN | FCF_TASKLIST, 330, 22);
    FrameWithClient titled("PmTestShotText", textProc, FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER, 330,
                           60);
    static const ResourceEntry entry = dialogResource(901, kDialog);
    ASSERT_EQ(PmRegisterResources(0, &entry, 1), NO_ERROR);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 901, nullptr);
    ASSERT_NE(dlg, 0u);
    struct Case {
        const char* name;
        HWND hwnd;
        bool decorated;
    } cases[] = {{"status.png", frameless.frame, false},
                 {"titled.png", titled.frame, true},
                 {"dialog.png", dlg, true}};
    for (auto& c : cases) {
        std::string path = dir.file(c.name);
        ASSERT_TRUE(WinShotToPng(c.hwnd, path.c_str())) << c.name;
        QImage img(QString::fromStdString(path));
        ASSERT_FALSE(img.isNull()) << c.name;
        SWP swp;
        WinQueryWindowPos(c.hwnd, &swp);
        // Compares two truths: an undecorated picture must be exactly as wide as its window, a
        // decorated one must not.
        EXPECT_EQ(img.width() == swp.cx, !c.decorated) << c.name;
        EXPECT_GE(img.height(), swp.cy) << c.name;
        EXPECT_TRUE(varied(img)) << c.name;
        // Without PM_SHOT_DIR nothing is copied. The directory must exist, as copy_file throws
        // otherwise; overwriting lets a second run replace the first one's pictures.
        if (const char* keep = getenv("PM_SHOT_DIR"))
            std::filesystem::copy_file(path, std::filesystem::path(keep) / c.name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_FALSE(WinShotToPng(0x7FFFFFF0, dir.file("x.png").c_str()));
    WinDestroyWindow(dlg);
}
