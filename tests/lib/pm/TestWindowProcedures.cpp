// Message sequences through the two window procedures: what reaches the
// object, what each message answers, and how both change at WM_CLOSE.

#include "LibPmFixture.h"

#include "lib/pm/ODialog.h"
#include "lib/pm/WindowProcedures.h"

#include <map>
#include <string>
#include <vector>

using namespace libpm;

namespace {

// The two answers to a drag over differ in the lowest bit only: it is set when the object handled
// the message and clear when it did not.
constexpr MRESULT drop = 0xBFFF0001;
constexpr MRESULT noDrop = 0xBFFF0000;
// For WM_CONTROL, mp1 holds the control's id in its low half and the notification code in its high
// half. Only the code differs between these two, so it alone must decide whether a drag answer is
// given.
constexpr MPARAM dragOverControl = MPFROM2SHORT(1, CN_DRAGOVER);
constexpr MPARAM otherControl = MPFROM2SHORT(1, 5);

// Records every message and answers from a table (0, not handled, otherwise).
class Recorder : public OCommandHandler {
public:
    // Messages without an entry answer 0, not handled. That includes WM_CREATE, where 0 lets the
    // creation go on.
    MRESULT handleMessage(ULONG msg, MPARAM, MPARAM) override {
        seen.push_back(msg);
        auto it = answers.find(msg);
        return it == answers.end() ? 0 : it->second;
    }
    std::vector<ULONG> seen;
    std::map<ULONG, MRESULT> answers;
};

// One message and what must come of it. handlerAnswer is what the object returns, result what the
// sender gets. The two often differ: an object answering 1 to WM_USER gives the sender 0. Where
// reachesObject is false, handlerAnswer is set but must have no effect.
struct Step {
    const char* name;
    ULONG msg;
    MPARAM mp1;
    MRESULT handlerAnswer;
    MRESULT result;
    bool reachesObject;
};

void runSteps(HWND hwnd, Recorder& object, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Clearing before each step ties the check to this message alone. After the last step,
        // seen still holds what that step delivered.
        object.seen.clear();
        object.answers = {{s.msg, s.handlerAnswer}};
        EXPECT_EQ(WinSendMsg(hwnd, s.msg, s.mp1, 0), s.result);
        EXPECT_EQ(!object.seen.empty(), s.reachesObject);
        if (s.reachesObject) {
            EXPECT_EQ(object.hwnd, hwnd);
        }
    }
}

class WindowProcedure : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(WinRegisterClass(app->hab(), "LibPmProcTest", windowProc, 0, 4));
    }
    // The object travels as creation data, from which the window procedure binds it during
    // WM_CREATE, early enough for the object to see that message itself.
    HWND createWith(OCommandHandler* object) {
        return WinCreateWindow(HWND_OBJECT, "LibPmProcTest", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                               object, nullptr);
    }
};

TEST_F(WindowProcedure, CreationWithoutDataFails) {
    EXPECT_EQ(createWith(nullptr), 0u);
}

TEST_F(WindowProcedure, MessagesBeforeAndAfterClose) {
    Recorder object;
    HWND hwnd = createWith(&object);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(object.seen, std::vector<ULONG>{WM_CREATE});
    // The window keeps a pointer to the base class, so the object is converted to that base before
    // the addresses are compared.
    EXPECT_EQ(WinQueryWindowPtr(hwnd, QWL_USER), static_cast<OCommandHandler*>(&object));

    // Handled means 0 for most messages, but three kinds break the pattern. Drag overs turn 1 and
    // 0 into drop and noDrop, the draw item and keys help answers pass through unchanged, and
    // erasing is inverted: 1 becomes FALSE and 0 becomes TRUE.
    runSteps(hwnd, object,
             {
                 {"handled", WM_USER, 0, 1, 0, true},
                 {"not handled", WM_USER, 0, 0, 0, true},
                 {"drag over, handled", DM_DRAGOVER, 0, 1, drop, true},
                 {"drag over, not handled", DM_DRAGOVER, 0, 0, noDrop, true},
                 {"container drag over, handled", WM_CONTROL, dragOverControl, 1, drop, true},
                 {"container drag over, not handled", WM_CONTROL, dragOverControl, 0, noDrop, true},
                 {"another notification", WM_CONTROL, otherControl, 1, 0, true},
                 {"draw item: its own answer", WM_DRAWITEM, 0, 7, 7, true},
                 {"keys help: its own answer", HM_QUERY_KEYS_HELP, 0, 10002, 10002, true},
                 {"erase, handled: default", WM_ERASEBACKGROUND, 0, 1, FALSE, true},
                 {"erase, not handled: erase", WM_ERASEBACKGROUND, 0, 0, TRUE, true},
                 {"close", WM_CLOSE, 0, 1, 0, true},
             });

    // From the first WM_CLOSE on, the window belongs to the inert handler.
    EXPECT_EQ(WinQueryWindowPtr(hwnd, QWL_USER), &app->commandSink());
    // WM_CLOSE itself still reached the object. Every later message must get the answer for not
    // handled, though the table says 1 each time.
    runSteps(hwnd, object,
             {
                 {"after close", WM_USER, 0, 1, 0, false},
                 {"drag over after close", DM_DRAGOVER, 0, 1, noDrop, false},
                 {"erase after close", WM_ERASEBACKGROUND, 0, 1, TRUE, false},
                 {"close again", WM_CLOSE, 0, 1, 0, false},
             });
    WinDestroyWindow(hwnd);
    // The last step cleared the list and did not reach the object, so anything in it now could
    // only have come from the destruction.
    EXPECT_TRUE(object.seen.empty()) << "WM_DESTROY went to the inert handler";
}

TEST_F(WindowProcedure, DestroyRebindsAndAWindowWithoutObjectGetsDefaults) {
    Recorder object;
    HWND hwnd = createWith(&object);
    ASSERT_NE(hwnd, 0u);
    object.seen.clear();
    // Without an object the procedure has to answer by itself, and it must not follow the null
    // pointer.
    WinSetWindowPtr(hwnd, QWL_USER, nullptr);
    runSteps(hwnd, object,
             {
                 {"no object: drag over", DM_DRAGOVER, 0, 1, noDrop, false},
                 {"no object: erase", WM_ERASEBACKGROUND, 0, 1, TRUE, false},
             });
    bindToObject(hwnd, &object);
    // runSteps leaves the answer for its last message in the table, so it is emptied before the
    // window is destroyed.
    object.answers.clear();
    EXPECT_TRUE(WinDestroyWindow(hwnd));
    // The steps without an object recorded nothing, so WM_DESTROY must be the only entry,
    // delivered through the new binding.
    EXPECT_EQ(object.seen, std::vector<ULONG>{WM_DESTROY});
}

// A dialog of a template with one push button; its object records.
const DlgItem probeItems[] = {
    {WC_BUTTON, DID_OK, "OK", 4, 4, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_VISIBLE},
};
const DlgTemplate probeTemplate{.pszTitle = "Probe",
                                .cx = 120,
                                .cy = 40,
                                .flCreateFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                                .items = probeItems,
                                .cItems = 1};
constexpr ULONG probeId = 9301;

// Passes each message on to a Recorder, so that runSteps can check a dialog like a plain window.
// With deleteOnClose set it also ends its own life during WM_CLOSE.
class ProbeDialog : public ODialog {
public:
    ProbeDialog() : ODialog(probeId) {}
    ~ProbeDialog() override { ++destroyed; }
    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
        // The recorder is not bound to a window itself, so it gets the handle here for the check
        // in runSteps.
        object.hwnd = HWND(hwnd);
        MRESULT answer = object.handleMessage(msg, mp1, mp2);
        if (msg == WM_CLOSE && deleteOnClose) {
            // The base class closes the dialog while the object still exists. After the delete no
            // member may be touched, so a constant is returned.
            ODialog::handleMessage(msg, mp1, mp2);
            delete this;
            return 1;
        }
        return answer;
    }
    Recorder object;
    bool deleteOnClose = false;
    // Static, because the count has to be readable after the object has gone.
    static inline int destroyed = 0;
};

class DialogProcedure : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        static const ResourceEntry entries[] = {dialogResource(probeId, probeTemplate)};
        ASSERT_EQ(PmRegisterResources(0, entries, 1), NO_ERROR);
    }
};

TEST_F(DialogProcedure, MessagesBeforeAndAfterClose) {
    ProbeDialog dialog;
    dialog.load();
    HWND hwnd = dialog.hwnd;
    ASSERT_NE(hwnd, 0u);
    ASSERT_FALSE(dialog.object.seen.empty());
    EXPECT_EQ(dialog.object.seen.front(), WM_INITDLG) << "bound while loading";
    // Called directly and without creation parameters, the procedure has no object to bind and
    // must still answer TRUE.
    EXPECT_EQ(dialogProc(hwnd, WM_INITDLG, 0, 0), TRUE) << "no creation parameters";
    dialog.show();

    auto visible = [&] { return WinIsWindowVisible(hwnd) != FALSE; };
    Recorder& object = dialog.object;
    runSteps(hwnd, object,
             {
                 {"handled", WM_USER, 0, 1, 0, true},
                 {"drag over, handled", DM_DRAGOVER, 0, 1, drop, true},
                 {"drag over, not handled", DM_DRAGOVER, 0, 0, noDrop, true},
                 {"container drag over", WM_CONTROL, dragOverControl, 1, drop, true},
                 {"draw item: its own answer", WM_DRAWITEM, 0, 9, 9, true},
                 {"command, handled", WM_COMMAND, MPFROMSHORT(DID_OK), 1, 0, true},
             });
    EXPECT_TRUE(visible()) << "a handled command is the object's business";
    // An answer of 0 passes the command on to the default procedure, which hides the dialog but
    // does not destroy it. That is why the same window can be shown again and take the next steps.
    runSteps(hwnd, object, {{"command, not handled", WM_COMMAND, MPFROMSHORT(DID_OK), 0, 0, true}});
    EXPECT_FALSE(visible()) << "the default dialog procedure dismissed it";

    dialog.show();
    runSteps(hwnd, object,
             {
                 {"close", WM_CLOSE, 0, 1, 0, true},
                 {"after close", WM_USER, 0, 1, 0, false},
                 {"drag over after close", DM_DRAGOVER, 0, 1, noDrop, false},
                 {"command after close", WM_COMMAND, MPFROMSHORT(DID_OK), 1, 0, false},
             });
    EXPECT_FALSE(visible());
    EXPECT_EQ(WinQueryWindowPtr(hwnd, QWL_USER), &app->commandSink());
}

// The program's dialogs delete their own object while handling WM_CLOSE.
TEST_F(DialogProcedure, ADialogMayDeleteItselfOnClose) {
    auto* dialog = new ProbeDialog;
    dialog->deleteOnClose = true;
    dialog->load();
    HWND hwnd = dialog->hwnd;
    // Other tests destroy probe dialogs too, so only the difference counts.
    int before = ProbeDialog::destroyed;
    // The object is gone by the time its handler returns 1, so the procedure has to produce its 0
    // without using it.
    EXPECT_EQ(WinSendMsg(hwnd, WM_CLOSE, 0, 0), 0u);
    EXPECT_EQ(ProbeDialog::destroyed, before + 1);
    EXPECT_FALSE(WinIsWindow(app->hab(), hwnd));
    EXPECT_EQ(WinSendMsg(hwnd, WM_USER, 0, 0), 0u) << "a stale window answers nothing";
}

} // namespace
