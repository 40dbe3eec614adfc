// Every dialog of the program as a user meets it: opened by its class, each
// text it shows fits its control at the dialog's own font, no mnemonic
// marker is shown as a tilde, no two controls share a mnemonic, the window
// manager gets a fixed size (no resizing grip under the buttons), and
// Escape closes it.

#include "DialogFixture.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/BlockDlg.h"
#include "dialogs/AlertsDlg.h"
#include "dialogs/CfgDlg.h"
#include "dialogs/ContactsDlg.h"
#include "dialogs/HistoryDlg.h"
#include "dialogs/IdentifyDlg.h"
#include "dialogs/LineDlg.h"
#include "dialogs/LogDlg.h"
#include "dialogs/LogLastDlg.h"
#include "dialogs/NetworkDlg.h"
#include "dialogs/NumbersDlg.h"
#include "dialogs/PhonebookDlg.h"
#include "history/CallHistory.h"
#include "platform/dos/Dos.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <map>
#include <ostream>
#include <set>

using namespace dialogtest;
using namespace ResourceIds;

namespace {

struct DialogCase {
    const char* name;
    ULONG id;
    std::function<HWND(FakeHost&, const TempDir&)> open;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

// The last-calls dialog lives as long as the main window: the test owns it.
std::unique_ptr<LogLastDlg> lastCalls;

const DialogCase dialogs[] = {
    {"Identify", DLG_IDENTIFY,
     [](FakeHost& h, const TempDir&) {
         return HWND((new IdentifyDlg(&h, &h.book, "0301234567"))->hwnd);
     }},
    {"Options", DLG_OPTIONS,
     [](FakeHost& h, const TempDir&) {
         h.bind();
         return HWND((new CfgDlg(&h))->hwnd);
     }},
    {"Line", DLG_LINE,
     [](FakeHost& h, const TempDir&) {
         return HWND((new LineDlg(&h, "/nowhere/ringtrak"))->hwnd);
     }},
    {"Numbers", DLG_NUMBERS,
     [](FakeHost& h, const TempDir&) { return HWND((new NumbersDlg(&h))->hwnd); }},
    {"Alerts", DLG_ALERTS,
     [](FakeHost& h, const TempDir&) { return HWND((new AlertsDlg(&h))->hwnd); }},
    {"Log", DLG_LOG,
     [](FakeHost& h, const TempDir& d) {
         return HWND((new LogDlg(&h, d.file("RINGTRAK.LOG").c_str()))->hwnd);
     }},
    {"LastCalls", DLG_LAST_CALLS,
     [](FakeHost& h, const TempDir&) {
         lastCalls = std::make_unique<LogLastDlg>(&h);
         lastCalls->show();
         return HWND(lastCalls->hwnd);
     }},
    {"CallHistory", DLG_CALL_HISTORY,
     [](FakeHost& h, const TempDir& d) {
         CallHistory history(d.file("ringtrak.db"));
         EXPECT_TRUE(history.open());
         return HWND((new HistoryDlg(&h, d.file("ringtrak.db").c_str()))->hwnd);
     }},
    {"Phonebook", DLG_PHONEBOOK,
     [](FakeHost& h, const TempDir&) { return HWND(PhonebookDlg::open(&h)->hwnd); }},
    {"Contacts", DLG_CONTACTS,
     [](FakeHost& h, const TempDir&) {
         h.makeContacts();
         return HWND(ContactsDlg::open(&h)->hwnd);
     }},
    {"Network", DLG_NETWORK,
     [](FakeHost& h, const TempDir&) { return HWND((new NetworkDlg(&h))->hwnd); }},
    {"About", DLG_ABOUT, [](FakeHost&, const TempDir&) { return HWND((new AboutDlg)->hwnd); }},
    {"Block", DLG_BLOCK,
     [](FakeHost& h, const TempDir&) {
         EXPECT_EQ(BlockDlg::open(&h, "0301234567", "+49301234567"), "");
         return HWND(BlockDlg::current()->hwnd);
     }},
};

class DialogLayoutTest : public DialogTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    void TearDown() override {
        lastCalls.reset();
        DialogTest::TearDown();
    }

    HWND open() {
        HWND dlg = track(GetParam().open(*host, dir));
        settle();
        return dlg;
    }
};

// The text a control shows, with its mnemonic marker as Qt reads it.
QString shownText(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return QString();
}

QString withoutMarker(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove('&')
        .replace('\x01', '&');
}

// How wide the control must be for its whole text, as the style draws it.
int neededWidth(QWidget* w) {
    const QString text = withoutMarker(shownText(w));
    const QFontMetrics fm(w->font());
    const int advance = fm.horizontalAdvance(text);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->wordWrap() || !l->pixmap().isNull() ? 0 : advance + 2 * l->margin();
    if (qobject_cast<QCheckBox*>(w))
        return w->sizeHint().width();
    if (qobject_cast<QPushButton*>(w))
        return advance + 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin);
    if (qobject_cast<QGroupBox*>(w))
        return advance + 16;
    return 0;
}

TEST_P(DialogLayoutTest, TextsFitAndMnemonicsAreShownOnceEach) {
    HWND dlg = open();
    QWidget* window = PmSeamWidget(dlg);
    ASSERT_NE(window, nullptr);

    // The title, in the title bar's bold font, with room for the window
    // manager's icon and buttons.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int bar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    EXPECT_LE(QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + 4 * bar,
              window->width())
        << "the title \"" << window->windowTitle().toStdString() << "\" is cut";
    EXPECT_FALSE(window->windowTitle().contains('~'));

    std::map<QKeySequence, QString> mnemonics;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString text = shownText(w);
        if (text.isEmpty())
            continue;
        const std::string name = text.toStdString();
        EXPECT_FALSE(text.contains('~')) << "\"" << name << "\" shows its marker";
        EXPECT_LE(neededWidth(w), w->width()) << "\"" << name << "\" is cut";
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_NE(l->buddy(), nullptr) << "\"" << name << "\": its mnemonic leads nowhere";
        }
        auto [it, fresh] = mnemonics.emplace(key, text);
        EXPECT_TRUE(fresh) << "\"" << name << "\" and \"" << it->second.toStdString() << "\" share "
                           << key.toString().toStdString();
    }
    // A dialog border is no sizing border: the window keeps its size.
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
}

TEST_P(DialogLayoutTest, EscapeClosesTheDialog) {
    HWND dlg = open();
    QWidget* focus = PmSeamWidget(dlg)->focusWidget();
    QTest::keyClick(focus ? focus : PmSeamWidget(dlg), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !isOpen(dlg) || !WinIsWindowVisible(dlg); }));
}

INSTANTIATE_TEST_SUITE_P(Program, DialogLayoutTest, ::testing::ValuesIn(dialogs),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                             return info.param.name;
                         });

// The table above is every dialog template the program has.
TEST(DialogList, CoversEveryTemplate) {
    app();
    ASSERT_EQ(registerProgramResources(), NO_ERROR);
    std::set<ULONG> covered;
    for (const DialogCase& c : dialogs)
        covered.insert(c.id);
    for (ULONG id = 1; id < 0x10000; ++id) {
        ULONG size = 0;
        if (DosQueryResourceSize(0, RT_DIALOG, id, &size) == NO_ERROR) {
            EXPECT_TRUE(covered.count(id)) << "dialog " << id << " is not checked";
        }
    }
}

} // namespace

namespace {

// A label's letter takes the user to the field after it, as in the Call
// history's search and date rows.
TEST_F(DialogTest, ALabelsMnemonicFocusesItsField) {
    CallHistory history(dir.file("ringtrak.db"));
    ASSERT_TRUE(history.open());
    HWND dlg = track((new HistoryDlg(host.get(), dir.file("ringtrak.db").c_str()))->hwnd);
    ASSERT_TRUE(QTest::qWaitForWindowActive(PmSeamWidget(dlg)));
    struct {
        Qt::Key key;
        ULONG field;
    } cases[] = {{Qt::Key_F, HIST_SINCE}, {Qt::Key_S, HIST_SEARCH}, {Qt::Key_N, HIST_SLOT}};
    for (const auto& c : cases) {
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == widgetOf(dlg, c.field); }))
            << "field " << c.field;
    }
}

} // namespace
