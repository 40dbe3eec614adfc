// The controls: the status line's picture, the list box's scrolling with the
// font's real metrics, and the multi-line edit control's file import.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/pm/OEntryField.h"
#include "lib/pm/OListBox.h"
#include "lib/pm/OMLE.h"
#include "lib/pm/OPMException.h"
#include "lib/pm/OStatusLine.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace libpm;

namespace {

// The window is made exactly as large as its measured text, photographed to a PNG, and checked at
// single pixels, so the test depends on textWidth() and textHeight() agreeing with what the paint
// draws.
TEST_F(AppTest, StatusLinePaintsItsThreeDimensionalFrame) {
    OStatusLine line(1, HWND_DESKTOP, TRUE);
    line.create();
    line.setText("Wed Jul  2 09:05:03 1997  0815 calling EAZ/MSN 1");
    LONG width = line.textWidth();
    LONG height = line.textHeight();
    // The text scan further down covers rows 5 to H - 6, which hold at least one row only from a
    // height of 11 on.
    ASSERT_GT(height, 10);
    ASSERT_GT(width, 3 * height);
    // The height goes before the width in this call, as in RecordingFrame::place.
    line.setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE | SWP_SHOW, height, width, 100, 100);

    std::string file = dir.file("status.png");
    ASSERT_TRUE(WinShotToPng(line.frameWindow(), file.c_str()));
    QImage image(QString::fromStdString(file));
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    // PM's points: origin at the lower left.
    auto at = [&](LONG x, LONG y) { return QColor(image.pixel(x, height - 1 - y)); };
    const QColor white(255, 255, 255);
    const QColor dark(0, 0, 8);
    const LONG W = width, H = height;
    // Coordinates count from the lower left and at() flips them: the inner bottom edge at y = 3 is
    // image row H - 4. The corner entries settle which line wins where two meet: dark over white
    // at (3, 3) and (W - 3, H - 4), while at (W - 3, 3) both lines are white.
    struct Point {
        const char* name;
        LONG x, y;
        QColor colour;
    } points[] = {
        {"outer left edge", 0, H / 2, white},
        {"outer top edge", W / 2, H - 1, white},
        {"outer bottom edge", W / 2, 0, dark},
        {"outer right edge", W - 1, H / 2, dark},
        {"inner bottom edge", W / 2, 3, white},
        {"inner right edge", W - 3, H / 2, white},
        {"inner corner at the lower right", W - 3, 3, white},
        {"inner top edge", W / 2, H - 4, dark},
        {"inner left edge", 3, H / 2, dark},
        {"inner corner (3, 3)", 3, 3, dark},
        {"inner corner (W - 3, H - 4)", W - 3, H - 4, dark},
    };
    for (const Point& p : points)
        EXPECT_EQ(at(p.x, p.y), p.colour) << p.name;

    // The text lies inside the inner frame, starting after its left edge.
    const QColor fill = at(2, H / 2);
    // Any colour other than the fill, white and dark counts as text. The rows scanned leave out
    // the inner frame's lines at 3 and H - 4; its columns are crossed, but their colours do not
    // count.
    int textPixels = 0;
    // W means no text found. That value would pass the check for the left offset, so the count of
    // pixels has to be checked as well.
    LONG firstTextColumn = W;
    for (LONG x = 1; x < W - 1; ++x)
        for (LONG y = 5; y < H - 5; ++y)
            if (at(x, y) != fill && at(x, y) != white && at(x, y) != dark) {
                ++textPixels;
                firstTextColumn = std::min(firstTextColumn, x);
            }
    EXPECT_GT(textPixels, 50);
    EXPECT_GT(firstTextColumn, 4) << "3 pixels of offset and a leading blank";
}

// The measured width stands for the text here: a text wrongly taken over would show as a changed
// width.
TEST_F(AppTest, StatusLineKeepsABlankAtEachEndAndIgnoresNull) {
    OStatusLine line(1, HWND_DESKTOP, FALSE);
    line.create();
    line.setText("x");
    LONG one = line.textWidth();
    line.setText(nullptr);
    EXPECT_EQ(line.textWidth(), one) << "a null text changes nothing";
    line.setText("");
    // StatusLineFit::widthOf takes 10 off textWidth() to get the drawn text alone, so a result
    // above 10 means that the blanks themselves have a width.
    LONG blanks = line.textWidth();
    EXPECT_GT(blanks, 10) << "two blanks are measured";
    line.setFrozen(TRUE);
    line.setText("a much longer text than before");
    EXPECT_EQ(line.textWidth(), blanks) << "a frozen line keeps its text";
}

// The program builds its current line under its own lock and shows it from
// several threads while the window paints.
TEST_F(AppTest, StatusLineSharesItsOwnersLock) {
    OStatusLine line(1, HWND_DESKTOP, TRUE);
    line.create();
    std::recursive_mutex lineLock;
    // The mutex is recursive because the threads below already hold it when they call into the
    // line, which then shares it.
    line.setTextLock(&lineLock);
    {
        // The block ends the hold before the monitor starts. Kept longer, it would leave the
        // monitor waiting at its first lock and done would never be set.
        std::lock_guard<std::recursive_mutex> building(lineLock);
        line.setText("held around setText");
        EXPECT_GT(line.textWidth(), line.textHeight());
    }
    line.setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE | SWP_SHOW, line.textHeight(), 300, 50, 50);
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        for (int i = 0; i < 200; ++i) {
            std::lock_guard<std::recursive_mutex> building(lineLock);
            line.setText(("call " + std::to_string(i)).c_str());
        }
        done = true;
    });
    // Each poll forces a paint, so that painting and setText compete for the lock during the 200
    // changes.
    ASSERT_TRUE(runUntil([&] {
        WinUpdateWindow(line.clientWindow());
        return done.load();
    }));
    // Joined before the picture, so that no other thread touches the line while it is taken.
    monitor.join();
    std::string file = dir.file("line.png");
    EXPECT_TRUE(WinShotToPng(line.frameWindow(), file.c_str()));
}

// The rule: once the items no longer fit, each insertion moves the top down
// by one line, or by two when a partly visible line shows.
TEST_F(AppTest, ListBoxScrollsByTheFontsLineHeight) {
    RecordingFrame holder;
    holder.create("LibPmListHolder");
    holder.place(300, 400, false);

    // This list box only lends its presentation space for measuring, so the heights below follow
    // the font in use instead of a fixed number of pixels.
    OListBox probe(1, holder.clientWindow(), 0, FALSE);
    probe.create(0, 0, 200, 100);
    FONTMETRICS metrics{};
    HPS ps = WinGetPS(probe.hwnd);
    ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof metrics, &metrics));
    WinReleasePS(ps);
    const LONG line = metrics.lMaxBaselineExt;
    // With at least 5 pixels to a line, the half line added in the second case is at least 2
    // pixels high.
    ASSERT_GT(line, 4);

    // Six whole lines hold items 1 to 6, so item 7 moves the top to 1 and item 8 to 2. With half a
    // line more, the same two insertions move it to 2 and then 4.
    struct Case {
        const char* name;
        LONG height;
        std::vector<LONG> topAfterEach; // after inserting items 1 to 8
    } cases[] = {
        {"whole lines", 6 * line, {0, 0, 0, 0, 0, 0, 1, 2}},
        {"a partly visible line", 6 * line + line / 2, {0, 0, 0, 0, 0, 0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so that the top starts at 0 again.
        OListBox list(2, holder.clientWindow(), 0, TRUE);
        list.create(0, 0, 200, c.height);
        for (size_t i = 0; i < c.topAfterEach.size(); ++i) {
            list.insertItem(("call " + std::to_string(i + 1)).c_str());
            EXPECT_EQ(list.topIndex(), c.topAfterEach[i]) << "after item " << i + 1;
        }
        // Taken before the null insertion, since the top has to move although the count stays at
        // the 8 items of the table.
        LONG top = list.topIndex();
        EXPECT_EQ(list.insertItem(nullptr), 0);
        EXPECT_EQ(list.itemCount(), 8) << "a null text inserts nothing";
        EXPECT_GT(list.topIndex(), top) << "and still scrolls";
    }
}

// The entry field and the list box report a failed creation by an exception with a code of their
// own, the multi-line edit by returning false and keeping a zero handle. Callers have to handle
// both ways.
TEST_F(AppTest, ControlsThatCannotBeCreated) {
    const HWND gone = 0x7FFFFFF0;
    // Turns the outcome into a string, so that a creation that wrongly succeeds shows as "created"
    // in the comparison.
    auto failure = [](const std::function<void()>& create) {
        try {
            create();
        } catch (const OPMException& e) {
            return std::string(e.text.getText());
        }
        return std::string("created");
    };
    OEntryField entry(1, gone, 0, 10);
    EXPECT_EQ(failure([&] { entry.create(0, 0, 50, 10); }), "L158");
    OListBox list(1, gone, 0, TRUE);
    EXPECT_EQ(failure([&] { list.create(0, 0, 50, 50); }), "L153");
    OMLE mle(1, gone, 0);
    EXPECT_FALSE(mle.create(0, 0, 50, 50));
    EXPECT_EQ(HWND(mle.hwnd), 0u);
}

// Notes the length of each import before passing it on. appendText arrives here too, which is why
// a test that appends first finds one block without any load.
class RecordingMLE : public OMLE {
public:
    explicit RecordingMLE(HWND parent) : OMLE(1, parent, 0) {}
    // The loader may still call importText, which writes to blocks. Waiting in the base class's
    // destructor would be too late, as this part of the object is gone by then.
    ~RecordingMLE() override { waitForLoader(); }
    LONG importText(const char* buffer, ULONG length) override {
        blocks.push_back(length);
        return OMLE::importText(buffer, length);
    }
    std::vector<ULONG> blocks;
};

// The alphabet repeats from the first byte, so a shorter sample is the beginning of a longer one;
// the background test compares against that.
std::string sample(size_t bytes) {
    std::string text(bytes, ' ');
    for (size_t i = 0; i < bytes; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST_F(AppTest, LoadFileImportsInBlocks) {
    RecordingFrame holder;
    holder.create("LibPmMleHolder");
    // A block takes up to 8192 bytes: 20000 is 8192 + 8192 + 3616. In the last case the edge falls
    // after two of the three bytes of a character, so the first block stops at 8190 and the second
    // takes those 3 bytes and the 'b'. That makes 8194 bytes, but 8190 + 2 = 8192 characters.
    struct Case {
        const char* name;
        long bytes; // -1: no file; -2: a character across the first edge
        std::vector<ULONG> blocks;
    } cases[] = {
        {"20000 bytes", 20000, {8192, 8192, 3616}},
        {"two whole blocks and an empty one", 16384, {8192, 8192, 0}},
        {"one block", 8192, {8192}},
        {"a short file", 100, {100}},
        {"an empty file", 0, {}},
        {"a missing file is created empty", -1, {}},
        // A character across a block's edge goes in with the next block.
        {"a character across the edge", -2, {8190, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is part of the name, so no case finds a file left by another and the missing
        // one really is missing.
        std::string file = dir.file(std::string("load") + std::to_string(c.bytes) + ".log");
        if (c.bytes >= 0)
            std::ofstream(file, std::ios::binary) << sample(static_cast<size_t>(c.bytes));
        if (c.bytes == -2)
            std::ofstream(file, std::ios::binary) << std::string(8190, 'a') << "\xE2\x82\xAC" << 'b';
        RecordingMLE mle(holder.clientWindow());
        ASSERT_TRUE(mle.create(0, 0, 200, 100));
        mle.setFileName(file.c_str());
        EXPECT_EQ(mle.loadFile(), 0);
        EXPECT_EQ(mle.blocks, c.blocks);
        // The length counts bytes, the insertion point characters.
        EXPECT_EQ(mle.textLength(), c.bytes == -2 ? 8194 : c.bytes < 0 ? 0 : c.bytes);
        EXPECT_EQ(mle.getInsertionPoint(), c.bytes == -2 ? 8192 : c.bytes < 0 ? 0 : c.bytes);
        // This matters for the case of -1, where the load itself has to create the file.
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

TEST_F(AppTest, TextGoesInAndOutAtTheInsertionPoint) {
    RecordingFrame holder;
    holder.create("LibPmMleHolder");
    OMLE mle(1, holder.clientWindow(), 0);
    ASSERT_TRUE(mle.create(0, 0, 200, 100));
    // Five bytes go in and 4 characters are reported, while textLength() counts both bytes of the
    // line end: 5 + 3 gives the 8 below. deleteText counts characters again, so 4 takes the whole
    // first line.
    EXPECT_EQ(mle.appendText("one\r\n"), 4) << "a line end counts once";
    EXPECT_EQ(mle.appendText("two"), 3);
    EXPECT_EQ(mle.appendText(nullptr), 0);
    EXPECT_EQ(mle.lineCount(), 2);
    EXPECT_EQ(mle.textLength(), 8);
    EXPECT_TRUE(mle.deleteText(0, 4)) << "\"one\" and its line end";
    EXPECT_EQ(mle.textLength(), 3);
    EXPECT_TRUE(mle.clearAll());
    EXPECT_EQ(mle.textLength(), 0);
}

TEST_F(AppTest, LoadFileThatCannotBeOpenedChangesNothing) {
    RecordingFrame holder;
    holder.create("LibPmMleHolder");
    RecordingMLE mle(holder.clientWindow());
    ASSERT_TRUE(mle.create(0, 0, 200, 100));
    // Text from before the load shows that a failed open leaves the content alone.
    mle.appendText("kept");
    // The folder is missing as well, so the file cannot be created as a merely missing one would
    // be.
    mle.setFileName(dir.file("no/such/dir/file.log").c_str());
    EXPECT_NE(mle.loadFile(), 0);
    EXPECT_EQ(mle.blocks.size(), 1u) << "only the appended text";
    EXPECT_EQ(mle.textLength(), 4);
}

TEST_F(AppTest, LoadFileInBackgroundSendsItsImportsToTheControl) {
    RecordingFrame holder;
    holder.create("LibPmMleHolder");
    std::string file = dir.file("background.log");
    std::ofstream(file, std::ios::binary) << sample(20000);
    RecordingMLE mle(holder.clientWindow());
    ASSERT_TRUE(mle.create(0, 0, 200, 100));
    ASSERT_TRUE(mle.loadFileInBackground(file.c_str()));
    // The blocks and the text are complete only once loading has ended, so nothing is compared
    // before.
    ASSERT_TRUE(runUntil([&] { return !mle.isLoading(); }));
    EXPECT_EQ(mle.blocks, (std::vector<ULONG>{8192, 8192, 3616}));
    EXPECT_EQ(mle.textLength(), 20000);
    OString start;
    // getText returns just the beginning of the 20000 characters; 779 is 29 alphabets and 25
    // letters, ending in 'y'.
    ASSERT_TRUE(mle.getText(start));
    EXPECT_EQ(std::string(start.getText()), sample(779)) << "the first 779 characters";
}

} // namespace
