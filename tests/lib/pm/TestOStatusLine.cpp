// The status line shortens the part it is told may give way, so that what
// follows it stays in view, and draws the whole line when it fits.

#include "LibPmFixture.h"

#include "lib/pm/OStatusLine.h"

#include <QString>

#include <memory>
#include <string>

using namespace libpm;

namespace {

// A line in a window sized for a typical call line, as the program's is.
class StatusLineFit : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        line = std::make_unique<OStatusLine>(1, HWND_DESKTOP, TRUE);
        line->create();
        line->setText("Tue Jul 22 22:22:22 ISDN-Interface started for NCP_ACTIVE!");
        width = line->textWidth();
        line->setWindowPos(HWND_TOP, SWP_SIZE | SWP_MOVE | SWP_SHOW, line->textHeight(), width, 200,
                           200);
    }

    // Shows "<stamp><caller> calling <alias>" with the caller free to give
    // way; what the paint drew.
    std::string show(const std::string& caller, const std::string& alias) {
        const std::string stamp = "Wed Jul  2 09:05:03 1997  ";
        const std::string text = stamp + caller + " calling " + alias;
        line->setText(text.c_str(), stamp.size(), stamp.size() + caller.size());
        paint();
        OString drawn = line->drawnText();
        return drawn.getText() ? drawn.getText() : "";
    }

    // A picture of the window paints it now.
    void paint() {
        std::string png;
        ASSERT_TRUE(PmSeamShotPng(line->frameWindow(), png));
    }

    // The drawn text's width in the window's font, as the window measures.
    LONG widthOf(const std::string& text) {
        line->setText(text.substr(1, text.size() - 2).c_str());
        return line->textWidth() - 10;
    }

    void TearDown() override {
        line.reset();
        AppTest::TearDown();
    }

    std::unique_ptr<OStatusLine> line;
    LONG width = 0;
};

TEST_F(StatusLineFit, ALongCallerGivesWaySoTheAliasStaysInView) {
    struct Case {
        const char* caller;
        const char* alias;
    } cases[] = {
        {"Dr. Maximilian Alexander von Hohenstein-Wartenberg, Praxis", "EAZ/MSN 4"},
        {"Ärztezentrum Süd – Ambulanz für Kinder und Jugendliche", "Büro"},
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "Home"},
    };
    for (const Case& c : cases) {
        const std::string drawn = show(c.caller, c.alias);
        const std::string tail = std::string(" calling ") + c.alias + " ";
        ASSERT_GE(drawn.size(), tail.size()) << c.caller;
        EXPECT_EQ(drawn.substr(drawn.size() - tail.size()), tail) << drawn;
        EXPECT_EQ(drawn.rfind(" Wed Jul  2 09:05:03 1997  ", 0), 0u) << drawn;
        EXPECT_NE(drawn.find("\u2026 calling"), std::string::npos) << drawn;
        // Cut at a whole character: the text is still valid UTF-8.
        EXPECT_FALSE(QString::fromUtf8(drawn.c_str()).contains(QChar::ReplacementCharacter))
            << drawn;
        EXPECT_LE(widthOf(drawn), width - 6) << drawn;
    }
}

TEST_F(StatusLineFit, ALineThatFitsIsDrawnWhole) {
    EXPECT_EQ(show("Office", "EAZ/MSN 1"), " Wed Jul  2 09:05:03 1997  Office calling EAZ/MSN 1 ");
    // A line without a part to shorten is cut at the edge, as always.
    line->setText("Wed Jul  2 09:05:03 1997  Line: router 192.168.178.1:1012 unreachable (no "
                  "route to host), next try in 8 s");
    paint();
    EXPECT_EQ(std::string(line->drawnText().getText()).find("\u2026"), std::string::npos);
}

} // namespace
