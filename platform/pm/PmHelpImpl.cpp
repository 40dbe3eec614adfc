// The help manager: help libraries in our text format (see PmHelp.h), help
// tables, the association of instances with windows, and the help window.

#include "platform/pm/PmHelp.h"
#include "platform/pm/PmInternal.h"
#include "platform/pm/PmTestSeam.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace pm {
namespace {

// Reads a help library into memory, finds the panel that fits a window or control, and shows it as
// HTML in a window made on first use. WinCreateHelpInstance fills a HelpState and hangs it on an
// object window whose procedure is helpProc; from then on stateOf leads from the handle to the
// state. Requests arrive as messages or through helpForWindow, and pass through displayPanel,
// which checks the panel, to show, which renders it. The buttons and links of the help window call
// show directly. The map of associations, shared by all instances, is guarded by assocMutex; the
// state itself has no lock.
struct Panel {
    ULONG id;
    QString heading;
    QStringList lines;
};

// Everything one help instance owns. byId stores positions in panels rather than pointers, so the
// vector may grow while the library is read.
struct HelpState {
    QString title;
    std::vector<Panel> panels;              // in library order
    std::unordered_map<ULONG, size_t> byId; // panel id -> its place in panels
    std::vector<HELPTABLE> table;
    HMODULE hmod = 0;
    // The QPointer becomes null if Qt deletes the window. browser is a child of that window and
    // does not reset itself, so it may be used only after window was tested.
    QPointer<QWidget> window;
    QTextBrowser* browser = nullptr;
    // The page shown last, 0 before the first one. It keeps its value while the window is hidden.
    ULONG current = 0;
    // Pages to go back to, the latest at the end.
    std::vector<ULONG> history;
    // The window has no Qt parent to delete it. deleteLater leaves that to the event loop, so a
    // signal handler of the window that is still running can finish.
    ~HelpState() {
        if (window)
            window->deleteLater();
    }
};

// Not recursive: code that holds it must not call associatedWith or WinQueryHelpInstance. Window
// lookups are made while it is held.
std::mutex assocMutex;
std::map<HWND, HWND> associations; // application window -> help instance

// The procedure is compared first because extra is untyped; only a window run by helpProc holds a
// HelpState there. The pointer is borrowed from the window's record, so look it up again instead
// of keeping it.
HelpState* stateOf(HWND hwnd) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || rec->proc != helpProc)
        return nullptr;
    return static_cast<HelpState*>(rec->extra.get());
}

// Reads a library; the return code of the help manager, 0 when it is good.
ULONG readLibrary(const QString& path, HelpState& st) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return HMERR_OPEN_LIB_FILE;
    QByteArray data = f.readAll();
    if (f.error() != QFile::NoError)
        return HMERR_READ_LIB_FILE;
    Panel* current = nullptr;
    for (QByteArray raw : data.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        QString line = QString::fromUtf8(raw);
        if (line.startsWith('#'))
            continue;
        if (line.startsWith(QLatin1String(".title "))) {
            st.title = line.mid(7).trimmed();
            continue;
        }
        if (line.startsWith(QLatin1String(".panel"))) {
            // Cleared before the line is checked, so the text below a rejected .panel line is
            // dropped and does not run on into the panel before it.
            current = nullptr;
            QString rest = line.mid(6).trimmed();
            QString number = rest.section(' ', 0, 0);
            bool ok = false;
            ULONG id = number.toULong(&ok);
            // The emplace comes last and so runs only for a valid id. It records the place the
            // panel is about to take, and fails for a repeated id, where the first panel stays.
            // Ids must fit 16 bits, as help tables and messages carry them in a USHORT.
            if (!ok || id == 0 || id > 0xFFFF || !st.byId.emplace(id, st.panels.size()).second)
                continue;
            st.panels.push_back(Panel{id, rest.section(' ', 1).trimmed(), {}});
            // push_back may move the panels, so the pointer is taken anew after each one.
            current = &st.panels.back();
            continue;
        }
        if (current)
            current->lines << line;
    }
    return st.panels.empty() ? HMERR_INVALID_LIB_FILE : 0;
}

const Panel* findPanel(const HelpState& st, ULONG id) {
    auto it = st.byId.find(id);
    return it == st.byId.end() ? nullptr : &st.panels[it->second];
}

// Expects text that is already HTML-escaped; escaping leaves brackets and bars alone, so the
// markers are still found. "[[10001|The Options dialog]]" becomes a link to panel:10001 with that
// label, and without a bar the target is its own label. An opening marker with no closing one on
// the same line stays as plain text.
QString linkify(const QString& escaped) {
    QString out;
    int pos = 0;
    for (;;) {
        int open = escaped.indexOf(QLatin1String("[["), pos);
        int close = open < 0 ? -1 : escaped.indexOf(QLatin1String("]]"), open);
        if (close < 0) {
            out += escaped.mid(pos);
            return out;
        }
        QString inner = escaped.mid(open + 2, close - open - 2);
        QString target = inner.section('|', 0, 0), label = inner.section('|', 1);
        out += escaped.mid(pos, open - pos);
        // Both values go into one arg call, so a percent sign and digit inside the target are not
        // taken for the second place-holder.
        out += QStringLiteral("<a href=\"panel:%1\">%2</a>")
                   .arg(target.trimmed(), label.isEmpty() ? target : label);
        pos = close + 2;
    }
}

QString panelHtml(const Panel& p) {
    QString html = QStringLiteral("<h2>%1</h2><p>").arg(p.heading.toHtmlEscaped());
    // Tells whether a paragraph is open. Several empty lines in a row therefore close it once, and
    // the next line of text opens a new one.
    bool open = true;
    for (const QString& line : p.lines) {
        if (line.trimmed().isEmpty()) {
            if (open)
                html += QStringLiteral("</p>");
            open = false;
            continue;
        }
        if (!open) {
            html += QStringLiteral("<p>");
            open = true;
        }
        // The space keeps the last word of a line apart from the first of the next, as the lines
        // of a paragraph are joined.
        html += linkify(line.toHtmlEscaped()) + ' ';
    }
    if (open)
        html += QStringLiteral("</p>");
    return html;
}

// Sorts pointers, so the library order in st.panels is left alone for Contents. The sort is
// stable: panels with equal headings keep their library order.
QString listHtml(const HelpState& st, const QString& heading, bool sorted) {
    std::vector<const Panel*> list;
    for (const Panel& p : st.panels)
        list.push_back(&p);
    if (sorted)
        std::stable_sort(list.begin(), list.end(), [](const Panel* a, const Panel* b) {
            return QString::localeAwareCompare(a->heading, b->heading) < 0;
        });
    // One block per entry, not an HTML list: the text document lays out a
    // list in time that grows with the square of its items.
    QString html = QStringLiteral("<h2>%1</h2>").arg(heading);
    const QString bullet(QChar(0x2022));
    for (const Panel* p : list)
        html += QStringLiteral("<div>%1 <a href=\"panel:%2\">%3</a></div>")
                    .arg(bullet, QString::number(p->id), p->heading.toHtmlEscaped());
    return html;
}

const char* kUsingHelp =
    "<h2>Using help</h2>"
    "<p>Help explains the window you are working in. Press F1 in a window, or use its Help "
    "button, to see the help for it.</p>"
    "<p>Underlined words lead to related topics: click one to read it. <b>Contents</b> lists "
    "every topic in order, <b>Index</b> lists them alphabetically, and <b>Previous</b> goes back "
    "to the topic you read before.</p>";

void show(HWND hwnd, HelpState& st, ULONG panel, bool remember = true);

// Does nothing while the window exists, even hidden, so it can be called before every page. The
// title is read only here; a later change of st.title would not reach a window already made.
void ensureWindow(HWND hwnd, HelpState& st) {
    if (st.window)
        return;
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setWindowTitle(st.title);
    w->resize(520, 420);
    auto* layout = new QVBoxLayout(w);
    auto* buttons = new QHBoxLayout;
    auto* contents = new QPushButton(QObject::tr("&Contents"), w);
    auto* index = new QPushButton(QObject::tr("&Index"), w);
    auto* previous = new QPushButton(QObject::tr("&Previous"), w);
    buttons->addWidget(contents);
    buttons->addWidget(index);
    buttons->addWidget(previous);
    buttons->addStretch();
    layout->addLayout(buttons);
    st.browser = new QTextBrowser(w);
    // Without this the browser would try to load the panel: address itself. The click arrives as
    // anchorClicked instead.
    st.browser->setOpenLinks(false);
    layout->addWidget(st.browser);
    // The handlers capture the handle, not the state, and look the state up at each click, so a
    // click after the instance is gone does nothing. With w as context they are disconnected when
    // the window is deleted.
    QObject::connect(st.browser, &QTextBrowser::anchorClicked, w, [hwnd](const QUrl& url) {
        HelpState* s = stateOf(hwnd);
        if (s && url.scheme() == QLatin1String("panel"))
            show(hwnd, *s, url.path().toULong());
    });
    QObject::connect(contents, &QPushButton::clicked, w, [hwnd] {
        if (HelpState* s = stateOf(hwnd))
            show(hwnd, *s, PM_HELP_PANEL_CONTENTS);
    });
    QObject::connect(index, &QPushButton::clicked, w, [hwnd] {
        if (HelpState* s = stateOf(hwnd))
            show(hwnd, *s, PM_HELP_PANEL_INDEX);
    });
    QObject::connect(previous, &QPushButton::clicked, w, [hwnd] {
        HelpState* s = stateOf(hwnd);
        if (s && !s->history.empty()) {
            ULONG back = s->history.back();
            s->history.pop_back();
            // Passes false so that the page being left is not stored. Otherwise a second Previous
            // would return to it, and the two pages would alternate.
            show(hwnd, *s, back, false);
        }
    });
    // Escape puts the help away, as it closes every dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    // Hiding keeps the page and history, and the next request shows the same window again.
    QObject::connect(escape, &QShortcut::activated, w, &QWidget::hide);
    st.window = w;
}

// An unknown panel returns before anything changes, so a dead link leaves the present page
// standing.
void show(HWND hwnd, HelpState& st, ULONG panel, bool remember) {
    ensureWindow(hwnd, st);
    QString html;
    if (panel == PM_HELP_PANEL_USING)
        html = QString::fromUtf8(kUsingHelp);
    else if (panel == PM_HELP_PANEL_CONTENTS)
        html = listHtml(st, QObject::tr("Contents"), false);
    else if (panel == PM_HELP_PANEL_INDEX)
        html = listHtml(st, QObject::tr("Index"), true);
    else if (const Panel* p = findPanel(st, panel))
        html = panelHtml(*p);
    else
        return;
    // Remembers the page being left only if the user could see it and it is a different one. Going
    // from 10000 to 10001 stores 10000; asking for 10001 again stores nothing.
    if (remember && st.current && st.current != panel && st.window->isVisible())
        st.history.push_back(st.current);
    st.current = panel;
    st.browser->setHtml(html);
    st.window->show();
    raiseWindow(st.window, false);
}

// Checks the panel before show makes or raises a window, so a failed request has no visible effect
// and the caller gets the code.
ULONG displayPanel(HWND hwnd, HelpState& st, ULONG panel) {
    if (panel != PM_HELP_PANEL_USING && panel != PM_HELP_PANEL_CONTENTS &&
        panel != PM_HELP_PANEL_INDEX && !findPanel(st, panel))
        return HMERR_PANEL_NOT_FOUND;
    show(hwnd, st, panel);
    return 0;
}

// Climbs the parents, so a control and its dialog give the same id. The result 0 matches no entry,
// because loadTable stops at an entry whose idAppWindow is 0.
USHORT windowIdOf(HWND hwnd) {
    // The id that a help table names is that of the top-level window.
    for (HWND h = hwnd; h && h != HWND_DESKTOP && h != HWND_OBJECT;) {
        WindowPtr rec = lookupQuiet(h);
        if (!rec)
            return 0;
        if (rec->parent == HWND_DESKTOP || rec->parent == HWND_OBJECT)
            return static_cast<USHORT>(rec->id);
        h = rec->parent;
    }
    return 0;
}

const HELPTABLE* entryFor(const HelpState& st, USHORT windowId) {
    for (const HELPTABLE& e : st.table)
        if (e.idAppWindow == windowId)
            return &e;
    return nullptr;
}

// Returns a copy, so callers can send messages and show panels without holding the lock. Windows
// that no longer exist are passed over.
std::vector<HWND> associatedWith(HWND help) {
    std::lock_guard lock(assocMutex);
    std::vector<HWND> out;
    for (auto& [app, h] : associations)
        if (h == help && lookupQuiet(app))
            out.push_back(app);
    return out;
}

// The active window is tried before the associated ones, and the first that has a table entry
// decides, even if its panel turns out to be missing from the library.
ULONG extendedHelp(HWND hwnd, HelpState& st) {
    if (st.table.empty())
        return HMERR_HELPTABLE_UNDEFINE;
    std::vector<HWND> candidates;
    if (HWND active = WinQueryActiveWindow(HWND_DESKTOP))
        candidates.push_back(active);
    for (HWND a : associatedWith(hwnd))
        candidates.push_back(a);
    for (HWND c : candidates)
        if (const HELPTABLE* e = entryFor(st, windowIdOf(c)))
            return displayPanel(hwnd, st, e->idExtPanel);
    return HMERR_HELPITEM_NOT_FOUND;
}

// Copies the entries, so neither the resource nor the caller's table is needed afterwards. Having
// no table at all is a success; extendedHelp reports it later.
bool loadTable(const HELPINIT& hi, HelpState& st) {
    auto value = reinterpret_cast<uintptr_t>(hi.phtHelpTable);
    if (!value)
        return true;
    // 0xFFFF0064 names resource 100. The upper limit keeps real 64-bit pointers out:
    // 0x7FFFFFFF0010 has the same bits under the mask but is far larger.
    if ((value & 0xFFFF0000u) == 0xFFFF0000u && value <= 0xFFFFFFFFu) {
        ULONG id = static_cast<ULONG>(value & 0xFFFF);
        PVOID p = nullptr;
        ULONG size = 0;
        if (DosGetResource(hi.hmodHelpTableModule, RT_HELPTABLE, id, &p) != NO_ERROR)
            return false;
        if (DosQueryResourceSize(hi.hmodHelpTableModule, RT_HELPTABLE, id, &size) != NO_ERROR)
            size = 0;
        const auto* t = static_cast<const HELPTABLE*>(p);
        // Ends at the zero entry or at the resource's last whole entry, whichever comes first.
        // With an unknown size, set to 0 above, nothing is read.
        for (ULONG i = 0; i < size / sizeof(HELPTABLE) && t[i].idAppWindow; ++i)
            st.table.push_back(t[i]);
        DosFreeResource(p);
        return true;
    }
    // A table in memory tells no length, so the count is capped in case the closing zeros never
    // come.
    for (const HELPTABLE* t = hi.phtHelpTable; t->idAppWindow && st.table.size() < 4096; ++t)
        st.table.push_back(*t);
    return true;
}

// Answers 0 when there is no subtable or no matching item. The loop runs to the end, so for an
// item listed twice the last entry counts, whereas entryFor takes the first.
USHORT subtablePanel(const HelpState& st, USHORT idSubTable, USHORT item) {
    PVOID p = nullptr;
    ULONG size = 0;
    if (!idSubTable || DosGetResource(st.hmod, RT_HELPSUBTABLE, idSubTable, &p) != NO_ERROR)
        return 0;
    if (DosQueryResourceSize(st.hmod, RT_HELPSUBTABLE, idSubTable, &size) != NO_ERROR)
        size = 0;
    const auto* t = static_cast<const HELPSUBTABLE*>(p);
    USHORT panel = 0;
    for (ULONG i = 0; i < size / sizeof(HELPSUBTABLE) && t[i].idItem; ++i)
        if (t[i].idItem == item)
            panel = t[i].idPanel;
    DosFreeResource(p);
    return panel;
}

} // namespace

MRESULT helpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The state is attached only after the window has been created, so messages that come earlier
    // take the default path.
    HelpState* st = stateOf(hwnd);
    if (!st)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case HM_DISPLAY_HELP:
        // Must come before the general case, which would look for a panel numbered 0.
        if (mp1 == 0 && mp2 == 0)
            return displayPanel(hwnd, *st, PM_HELP_PANEL_USING);
        if (mp2 == HM_PANELNAME) {
            QString name = fromLocal(reinterpret_cast<const char*>(mp1));
            // The heading must match exactly, case included; of equal headings the first in
            // library order is shown.
            for (const Panel& p : st->panels)
                if (p.heading == name)
                    return displayPanel(hwnd, *st, p.id);
            return HMERR_PANEL_NOT_FOUND;
        }
        return displayPanel(hwnd, *st, SHORT1FROMMP(mp1));
    case HM_EXT_HELP:
        return extendedHelp(hwnd, *st);
    case HM_HELP_INDEX:
        return displayPanel(hwnd, *st, PM_HELP_PANEL_INDEX);
    case HM_HELP_CONTENTS:
        return displayPanel(hwnd, *st, PM_HELP_PANEL_CONTENTS);
    case HM_KEYS_HELP: {
        for (HWND app : associatedWith(hwnd)) {
            // The question goes to the client window where there is one, else to the associated
            // window itself. An answer of 0 means no keys help, and the next window is asked.
            HWND client = WinWindowFromID(app, FID_CLIENT);
            auto panel =
                static_cast<USHORT>(WinSendMsg(client ? client : app, HM_QUERY_KEYS_HELP, 0, 0));
            if (panel)
                return displayPanel(hwnd, *st, panel);
        }
        return HMERR_PANEL_NOT_FOUND;
    }
    case HM_DISMISS_WINDOW:
        if (st->window)
            st->window->hide();
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Goes from the particular to the general: the item's panel from the subtable of its top-level
// window, else the extended help. A window without a help instance gets nothing. Once the subtable
// names a panel, the extended help is not tried.
void helpForWindow(HWND hwnd, USHORT itemId) {
    HWND help = WinQueryHelpInstance(hwnd);
    HelpState* st = stateOf(help);
    if (!st)
        return;
    if (const HELPTABLE* e = entryFor(*st, windowIdOf(hwnd)))
        if (USHORT panel = subtablePanel(*st, e->idSubTable, itemId)) {
            displayPanel(help, *st, panel);
            return;
        }
    WinSendMsg(help, HM_EXT_HELP, 0, 0);
}

} // namespace pm

using namespace pm;

// Each failure past the null check puts its code in ulReturnCode, and the window is created last,
// so a bad library or table leaves no window behind.
HWND WinCreateHelpInstance(HAB, HELPINIT* phinit) {
    if (!phinit) {
        setError(PMERR_INVALID_PARAMETER);
        return 0;
    }
    if (!onGuiThread()) {
        phinit->ulReturnCode = HMERR_INVALID_HELPINIT;
        setError(PMERR_WRONG_THREAD);
        return 0;
    }
    if (!phinit->pszHelpLibraryName || !*phinit->pszHelpLibraryName) {
        phinit->ulReturnCode = HMERR_NO_LIB_NAME;
        return 0;
    }
    auto st = std::make_shared<HelpState>();
    st->hmod = phinit->hmodHelpTableModule;
    if (ULONG rc = readLibrary(QString::fromLocal8Bit(phinit->pszHelpLibraryName), *st)) {
        phinit->ulReturnCode = rc;
        return 0;
    }
    if (!loadTable(*phinit, *st)) {
        phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
        return 0;
    }
    // Must follow readLibrary: a title given by the caller replaces the library's own .title line,
    // which stays in use when none is given.
    if (phinit->pszHelpWindowTitle && *phinit->pszHelpWindowTitle)
        st->title = fromLocal(phinit->pszHelpWindowTitle);
    CreateRequest request;
    request.kind = Kind::Object;
    request.proc = helpProc;
    request.className = "#HelpInstance";
    request.sendCreate = false;
    HWND hwnd =
        createWindowOfKind(request, HWND_OBJECT, nullptr, 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr);
    if (!hwnd) {
        phinit->ulReturnCode = HMERR_INVALID_HELPINIT;
        return 0;
    }
    // From here the window's record shares ownership of the state; the help window goes away with
    // the last reference.
    lookupQuiet(hwnd)->extra = st;
    phinit->ulReturnCode = 0;
    return hwnd;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
    if (!stateOf(hwndHelpInstance)) {
        setError(PMERR_INVALID_HWND);
        return FALSE;
    }
    {
        // The associations go first, so that no window still leads to the handle being destroyed.
        // The block ends the lock before WinDestroyWindow, which may run other code.
        std::lock_guard lock(assocMutex);
        for (auto it = associations.begin(); it != associations.end();)
            it = it->second == hwndHelpInstance ? associations.erase(it) : std::next(it);
    }
    return WinDestroyWindow(hwndHelpInstance);
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    if (!lookup(hwndApp))
        return FALSE;
    std::lock_guard lock(assocMutex);
    if (!hwndHelpInstance) {
        associations.erase(hwndApp);
        return TRUE;
    }
    if (!stateOf(hwndHelpInstance)) {
        setError(PMERR_INVALID_HWND);
        return FALSE;
    }
    // A window has one instance at most, and a new one replaces the old; one instance may serve
    // many windows.
    associations[hwndApp] = hwndHelpInstance;
    return TRUE;
}

// Searches upwards through parents and owners. A dialog whose parent is the desktop is still
// served, through the owner that has the association.
HWND WinQueryHelpInstance(HWND hwndApp) {
    std::vector<HWND> todo{hwndApp};
    std::set<HWND> seen;
    while (!todo.empty()) {
        HWND h = todo.back();
        todo.pop_back();
        // The set stops the search from going round in circles and from visiting a window twice
        // when it is both parent and owner.
        if (!h || h == HWND_DESKTOP || h == HWND_OBJECT || !seen.insert(h).second)
            continue;
        {
            std::lock_guard lock(assocMutex);
            auto it = associations.find(h);
            // An association whose instance no longer exists is passed over, and the search goes
            // on upwards.
            if (it != associations.end() && stateOf(it->second))
                return it->second;
        }
        WindowPtr rec = lookupQuiet(h);
        if (!rec)
            continue;
        // The last one pushed is taken first, so the whole way up through the parent is tried
        // before the owner.
        todo.push_back(rec->owner);
        todo.push_back(rec->parent);
    }
    return 0;
}

// Answers 0 while the help window is hidden, although current still holds the last page.
ULONG PmSeamHelpPanel(HWND hwndHelpInstance) {
    HelpState* st = stateOf(hwndHelpInstance);
    if (!st || !st->window || !st->window->isVisible())
        return 0;
    return st->current;
}

// Reads the state, not the widget, so the title is known before any help was shown.
std::string PmSeamHelpWindowTitle(HWND hwndHelpInstance) {
    HelpState* st = stateOf(hwndHelpInstance);
    return st ? toLocal(st->title) : std::string();
}

std::string PmSeamHelpText(HWND hwndHelpInstance) {
    HelpState* st = stateOf(hwndHelpInstance);
    if (!st || !st->window || !st->window->isVisible())
        return std::string();
    // The text as laid out by the browser, without markup, so links appear by their labels.
    return toLocal(st->browser->toPlainText());
}
