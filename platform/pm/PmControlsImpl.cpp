// The controls of dialog templates over Qt widgets: buttons, static texts,
// group boxes, icons, entry fields, list boxes and multi-line edits.
//
// The procedures run on the GUI thread (sends from other threads are moved
// there). Notifications are sent to the owner from inside Qt, so they go
// through callFromQt: an exception of the owner's procedure is kept for the
// message loop instead of crossing Qt.

#include "platform/pm/PmInternal.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pm {

struct ControlState {
    // Entry fields.
    bool changed = false;
    bool insertMode = true;
    LONG firstChar = 0;
    // List boxes.
    LONG topIndex = 0;
    LONG itemHeight = 0;
    // Multi-line edits.
    const char* ieBuffer = nullptr;
    ULONG ieSize = 0;
    ULONG format = MLFIE_CFTEXT;
    LONG textLimit = -1;
    IPT lastImportEnd = -1;
    bool endedWithCr = false; // the last import's last byte was CR, shown as a line end
};

namespace {

// Negative results (LIT_*) are sign-extended, so that both the short and the
// long reading of the result compare equal to the constant.
MRESULT mrLong(LONG v) {
    return static_cast<MRESULT>(static_cast<intptr_t>(v));
}

// Hands key presses to a function before the watched widget sees them. When the function returns
// true the key ends there; false lets it go on. Events of other types pass through.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, std::function<bool(QKeyEvent*)> fn)
        : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress)
            return fn_(static_cast<QKeyEvent*>(e));
        return false;
    }

private:
    std::function<bool(QKeyEvent*)> fn_;
};

// The key sequence of a button's mnemonic, as Qt derives it from the text.
QKeySequence mnemonicOf(const WindowRecord& rec) {
    // Goes through the same mnemonicText as the text given to the widget, so the result can be
    // compared with the key of a shortcut event.
    return QKeySequence::mnemonic(mnemonicText(rec.text.c_str()));
}

// A mnemonic acts on the first enabled, visible button in its window's order
// that carries it, however many others carry it too. Qt would only move the
// focus among them; the dialogs rely on Alt+H pressing the first "~H...".
class SharedMnemonicFilter : public QObject {
public:
    explicit SharedMnemonicFilter(QObject* parent) : QObject(parent) {}
    // Qt marks the event ambiguous when several widgets hold the same key. A mnemonic that one
    // button alone carries is left to Qt; for a shared one, the filter searches the parent's
    // children itself and consumes the event once it has clicked.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Shortcut || !static_cast<QShortcutEvent*>(e)->isAmbiguous())
            return false;
        WindowPtr rec = lookupQuiet(hwndFromWidget(qobject_cast<QWidget*>(watched)));
        WindowPtr parent = rec ? lookupQuiet(rec->parent) : nullptr;
        if (!parent)
            return false;
        QKeySequence key = static_cast<QShortcutEvent*>(e)->key();
        std::vector<HWND> siblings;
        {
            // The list is copied under the lock and walked without it, because click() below runs
            // the connected handlers, which look windows up and notify the owner.
            std::lock_guard lock(Core::get().mutex);
            siblings = parent->children;
        }
        // The order of the children decides. With "~Help" before "~History", Alt+H presses Help;
        // if Help is disabled or hidden, it presses History.
        for (HWND h : siblings) {
            WindowPtr c = lookupQuiet(h);
            if (!c || c->kind != Kind::Button || mnemonicOf(*c) != key)
                continue;
            auto* b = qobject_cast<QAbstractButton*>(c->widget.data());
            if (!b || !b->isEnabled() || !b->isVisible())
                continue;
            // As an unshared mnemonic does: a check box or radio button also
            // takes the focus.
            if (b->isCheckable())
                b->setFocus(Qt::ShortcutFocusReason);
            b->click();
            return true;
        }
        return false;
    }
};

// Reports to the owner with WM_CONTROL: id and code packed in the first parameter, the control's
// handle in the second. Signal handlers pass a handle instead of a record, so the window is looked
// up afresh and a signal that comes after its end is dropped.
void notify(HWND hwnd, USHORT code) {
    WindowPtr rec = lookupQuiet(hwnd);
    // Widgets can still emit signals while they are being torn down; the owner must not hear of a
    // control that is going away.
    if (!rec || rec->destroying)
        return;
    callFromQt(rec->owner, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(rec->id), code),
               MPFROMHWND(hwnd));
}

// DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM when both bits are set; with neither,
// the text goes to the left and to the top.
Qt::Alignment textAlignment(ULONG style) {
    Qt::Alignment a = (style & DT_CENTER)  ? Qt::AlignHCenter
                      : (style & DT_RIGHT) ? Qt::AlignRight
                                           : Qt::AlignLeft;
    a |= (style & DT_VCENTER)  ? Qt::AlignVCenter
         : (style & DT_BOTTOM) ? Qt::AlignBottom
                               : Qt::AlignTop;
    return a;
}

// A static text with DT_MNEMONIC underlines the letter after its '~'; the
// letter with Alt moves the focus to the control after the text (see
// WinLoadDlg). Without the style a '~' is a character like any other.
QString staticText(const WindowRecord& rec) {
    if (rec.style & DT_MNEMONIC)
        return mnemonicText(rec.text.c_str());
    QString t = fromLocal(rec.text.c_str());
    // A group box reads '&' as Qt's marker; a text label without a buddy
    // shows it as it is.
    if ((rec.style & 0x7F) == SS_GROUPBOX)
        t.replace('&', QStringLiteral("&&"));
    return t;
}

// An icon's text names its picture: "#12" loads the icon with id 12 from the record's resource
// module. Text of another form leaves the label's present picture in place.
void setIconFromText(WindowRecord& rec, QLabel* label) {
    if (rec.text.size() > 1 && rec.text[0] == '#') {
        ULONG id = std::strtoul(rec.text.c_str() + 1, nullptr, 10);
        label->setPixmap(iconPixmap(rec.resModule, id));
    }
}

// Line ends come out as one '\n', so an index into this string is also a position in the document.
// MLM_EXPORT relies on that.
QString mleText(const QPlainTextEdit* e) {
    return e->toPlainText();
}

// Replacing after the conversion is sound because the byte of '\n' does not occur inside a longer
// UTF-8 sequence. "a\nb" gives 4 bytes with MLFIE_CFTEXT and 3 otherwise.
QByteArray formatted(const QString& s, ULONG format) {
    QByteArray out = s.toUtf8();
    if (format == MLFIE_CFTEXT)
        out.replace("\n", "\r\n");
    return out;
}

// The length of the text, and the bytes a part of it takes when exported,
// without a copy of the whole text: a log of many megabytes is imported
// block by block, and each import asks for the length.
LONG mleLength(const QTextDocument* doc) {
    // Qt counts the separator that ends the last block too, so an empty document has a character
    // count of 1 and a length of 0.
    return static_cast<LONG>(doc->characterCount() - 1);
}

// Walks the blocks that the range touches and adds up the bytes of their parts. For "ab\ncd" with
// start 1, count 3 and MLFIE_CFTEXT, the first block gives "b\r\n" and the second "c", 4 bytes
// together. A negative count means up to the end.
LONG formattedLength(const QTextDocument* doc, LONG start, LONG count, ULONG format) {
    const LONG len = mleLength(doc);
    start = std::clamp<LONG>(start, 0, len);
    // The count is cut to what is left before it is added, so a huge count cannot overflow the
    // sum.
    const LONG end = count < 0 ? len : start + std::min<LONG>(count, len - start);
    LONG bytes = 0;
    for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        // The block's text and its line end, as the whole text shows them.
        QString piece = b.text();
        // The byte count depends on this: a no-break space takes two bytes in UTF-8, the plain
        // space that is exported takes one.
        piece.replace(QChar::LineSeparator, u'\n').replace(QChar::Nbsp, u' ');
        piece += u'\n';
        const LONG from = std::max<LONG>(start, b.position()) - b.position();
        // A block's length includes its line end. For the last block that one is not part of the
        // text, but end is at most len and keeps it out.
        const LONG to = std::min<LONG>(end, b.position() + b.length()) - b.position();
        bytes += static_cast<LONG>(formatted(piece.mid(from, to - from), format).size());
    }
    return bytes;
}

// Zero is the answer both for an unchecked button and for a message not known here; controlProc
// tells them apart by the message number.
MRESULT buttonProc(WindowRecord& rec, ULONG msg, MPARAM mp1) {
    auto* b = qobject_cast<QAbstractButton*>(rec.widget.data());
    if (!b)
        return 0;
    switch (msg) {
    case BM_CLICK:
        // click() emits the same signal as a click of the user, so the owner gets its command or
        // notification this way too. A disabled button does nothing, yet the message still returns
        // TRUE.
        if (b->isEnabled())
            b->click();
        return TRUE;
    case BM_QUERYCHECK:
        return b->isChecked() ? 1 : 0;
    case BM_SETCHECK: {
        // The state before the change is the result, so it has to be read first. Signals are
        // blocked while the program sets the mark, so listeners of the button do not take it for
        // an action of the user.
        MRESULT was = b->isChecked() ? 1 : 0;
        QSignalBlocker block(b);
        b->setChecked(SHORT1FROMMP(mp1) != 0);
        return was;
    }
    // The style bit is kept in step for other button kinds as well, though Qt knows a default
    // state for push buttons alone.
    case BM_SETDEFAULT:
        if (SHORT1FROMMP(mp1))
            rec.style |= BS_DEFAULT;
        else
            rec.style &= ~BS_DEFAULT;
        if (auto* p = qobject_cast<QPushButton*>(b))
            p->setDefault(SHORT1FROMMP(mp1) != 0);
        return TRUE;
    default:
        return 0;
    }
}

// The characters of a text, a surrogate pair counting as one.
qsizetype characters(QStringView s) {
    // Starts from the number of UTF-16 units and takes one off for each pair, stepping over its
    // second half. An "a" followed by an emoji is 3 units and 2 characters; half a pair standing
    // alone counts as one.
    qsizetype n = s.size();
    for (qsizetype i = 0; i + 1 < s.size(); ++i)
        if (s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
            --n, ++i;
    return n;
}

// An entry field's limit counts characters, Qt's maximum length UTF-16
// units, two of which make a character beyond the basic plane. The units
// bound what the field takes at most; the validator refuses any edit that
// would leave more characters than the limit.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(qsizetype limit, QObject* parent) : QValidator(parent), limit(limit) {}
    State validate(QString& input, int&) const override {
        // Invalid makes the line edit take the user's edit back. Intermediate would let the longer
        // text stand.
        return characters(input) <= limit ? Acceptable : Invalid;
    }
    const qsizetype limit;
};

// The first `limit` characters of s when its field has a limit.
QString withinLimit(const QLineEdit* e, QString s) {
    // The limit lives in the validator alone and is read back from there. QLineEdit does not hold
    // back a text given to setText, so texts set by the program are cut here first.
    const auto* bound = dynamic_cast<const CharacterLimit*>(e->validator());
    if (!bound || characters(s) <= bound->limit)
        return s;
    qsizetype end = 0;
    // Goes character by character so that the cut does not fall inside a pair. With limit 2 and
    // "a", an emoji, "b", end moves from 0 to 1 and then to 3, which keeps "a" and the emoji.
    for (qsizetype taken = 0; taken < bound->limit && end < s.size(); ++taken)
        end +=
            s[end].isHighSurrogate() && end + 1 < s.size() && s[end + 1].isLowSurrogate() ? 2 : 1;
    s.truncate(end);
    return s;
}

// The new validator is in place before the old one is deleted, so the field does not point at a
// freed object. withinLimit must come after that, since it reads the limit from the validator.
void setCharacterLimit(QLineEdit* e, int limit) {
    const QValidator* old = e->validator();
    e->setMaxLength(2 * limit);
    e->setValidator(new CharacterLimit(limit, e));
    delete old;
    const QString text = e->text();
    const QString kept = withinLimit(e, text);
    // The maximum length alone is not enough: with limit 4, "abcdefgh" fits the 8 units but is cut
    // to "abcd". An unchanged text is not set again, as setText would move the cursor and clear
    // the undo history.
    if (kept != text)
        e->setText(kept);
}

MRESULT entryProc(WindowRecord& rec, ULONG msg, MPARAM mp1) {
    auto* e = qobject_cast<QLineEdit*>(rec.widget.data());
    ControlState& st = *rec.control;
    if (!e)
        return 0;
    switch (msg) {
    case EM_SETTEXTLIMIT:
        setCharacterLimit(e, static_cast<int>(SHORT1FROMMP(mp1)));
        return TRUE;
    // Reading the flag also clears it: a second query returns FALSE until textChanged has fired
    // again.
    case EM_QUERYCHANGED: {
        bool c = st.changed;
        st.changed = false;
        return c;
    }
    case EM_QUERYSEL: {
        // Without a selection both ends are the cursor position, so the caller sees an empty range
        // there.
        int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        int end = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
        return MRFROM2SHORT(static_cast<USHORT>(start), static_cast<USHORT>(end));
    }
    case EM_SETSEL: {
        int start = SHORT1FROMMP(mp1), end = SHORT2FROMMP(mp1);
        int len = static_cast<int>(e->text().size());
        // Both ends are cut to the text first: 1 and 100 on "hello" become 1 and 5, which selects
        // 4 units. An end before the start gives a negative length, and Qt then selects backwards.
        start = std::min(start, len);
        end = std::min(end, len);
        e->setSelection(start, end - start);
        return TRUE;
    }
    case EM_CUT:
        e->cut();
        return TRUE;
    case EM_COPY:
        e->copy();
        return TRUE;
    case EM_CLEAR:
        e->del();
        return TRUE;
    case EM_PASTE:
        e->paste();
        return TRUE;
    case EM_QUERYFIRSTCHAR:
        return static_cast<MRESULT>(st.firstChar);
    case EM_SETFIRSTCHAR:
        // The value is kept as given, while the cursor goes at most to the end of the text. Moving
        // the cursor is what brings that part of the text into view.
        st.firstChar = SHORT1FROMMP(mp1);
        e->setCursorPosition(std::min<int>(st.firstChar, static_cast<int>(e->text().size())));
        return TRUE;
    case EM_QUERYREADONLY:
        return e->isReadOnly();
    case EM_SETREADONLY: {
        bool was = e->isReadOnly();
        e->setReadOnly(SHORT1FROMMP(mp1) != 0);
        return was;
    }
    case EM_SETINSERTMODE: {
        // Qt's line edit always inserts; the mode is kept for the caller.
        bool was = st.insertMode;
        st.insertMode = SHORT1FROMMP(mp1) != 0;
        return was;
    }
    default:
        return 0;
    }
}

LONG listCount(QListWidget* l) {
    return l->count();
}

// Every line of a list box is as high as LM_SETITEMHEIGHT said, else a line
// of its font: asked of the box's one delegate, not kept in each item, which
// a list of thousands of calls would pay for line by line.
class ItemHeight : public QStyledItemDelegate {
public:
    explicit ItemHeight(QListWidget* list) : QStyledItemDelegate(list), list(list) {}
    void setHeight(int pixels) {
        height = pixels;
        // The view keeps one size for its uniform items until told.
        emit sizeHintChanged(list->model()->index(0, 0));
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(0, height ? height : QFontMetrics(list->font()).height());
    }

private:
    QListWidget* list;
    int height = 0;
};

// A list box line keeps its text in UTF-8 as it came, and nothing else
// until another role is set: Qt's own item would keep a UTF-16 copy in a
// table of roles, which a list of thousands of calls pays for line by line.
// The text is made a QString only when Qt asks, for the few lines on screen.
class ListLine : public QListWidgetItem {
public:
    explicit ListLine(const QString& text) : QListWidgetItem(nullptr, UserType) { keep(text); }

    QVariant data(int role) const override {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromUtf8(utf8.get());
        return QListWidgetItem::data(role);
    }
    void setData(int role, const QVariant& value) override {
        if (role != Qt::DisplayRole && role != Qt::EditRole) {
            QListWidgetItem::setData(role, value);
            return;
        }
        keep(value.toString());
        // What the base class would tell the view, which repaints the line.
        if (QListWidget* view = listWidget()) {
            const QModelIndex at = view->model()->index(view->row(this), 0);
            emit view->model()->dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
        }
    }
    QListWidgetItem* clone() const override {
        auto* copy = new ListLine(QString::fromUtf8(utf8.get()));
        // The other roles and the flags.
        static_cast<QListWidgetItem&>(*copy) = *this;
        return copy;
    }

private:
    void keep(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        utf8 = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bytes.size()) + 1);
        std::memcpy(utf8.get(), bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    }
    std::unique_ptr<char[]> utf8;
};

MRESULT listProc(WindowRecord& rec, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* l = qobject_cast<QListWidget*>(rec.widget.data());
    ControlState& st = *rec.control;
    if (!l)
        return 0;
    LONG count = listCount(l);
    SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    switch (msg) {
    case LM_QUERYITEMCOUNT:
        return static_cast<MRESULT>(count);
    case LM_INSERTITEM: {
        auto* text = reinterpret_cast<const char*>(mp2);
        if (!text)
            return mrLong(LIT_ERROR);
        QString s = fromLocal(text);
        LONG pos;
        if (index == LIT_END) {
            pos = count;
        } else if (index == LIT_SORTASCENDING || index == LIT_SORTDESCENDING) {
            QByteArray key = s.toUtf8();
            pos = 0;
            while (pos < count) {
                int c = std::strcmp(l->item(pos)->text().toUtf8().constData(), key.constData());
                if (index == LIT_SORTASCENDING ? c > 0 : c < 0)
                    break;
                ++pos;
            }
        } else if (index >= 0 && index <= count) {
            pos = index;
        } else {
            return mrLong(LIT_ERROR);
        }
        l->insertItem(pos, new ListLine(s));
        return static_cast<MRESULT>(pos);
    }
    case LM_DELETEITEM:
        if (index >= 0 && index < count)
            delete l->takeItem(index);
        return static_cast<MRESULT>(listCount(l));
    case LM_DELETEALL:
        l->clear();
        st.topIndex = 0;
        return TRUE;
    case LM_SELECTITEM: {
        bool select = SHORT1FROMMP(mp2) != 0;
        if (index == LIT_NONE) {
            l->clearSelection();
            return TRUE;
        }
        if (index < 0 || index >= count)
            return FALSE;
        if (select && l->selectionMode() == QAbstractItemView::SingleSelection)
            l->setCurrentRow(index);
        l->item(index)->setSelected(select);
        return TRUE;
    }
    case LM_QUERYSELECTION: {
        LONG from = index == LIT_FIRST ? 0 : index + 1;
        for (LONG i = std::max<LONG>(0, from); i < count; ++i)
            if (l->item(i)->isSelected())
                return static_cast<MRESULT>(i);
        return mrLong(LIT_NONE);
    }
    case LM_SETITEMTEXT:
        if (index < 0 || index >= count || !mp2)
            return FALSE;
        l->item(index)->setText(fromLocal(reinterpret_cast<const char*>(mp2)));
        return TRUE;
    case LM_QUERYITEMTEXTLENGTH:
        if (index < 0 || index >= count)
            return mrLong(LIT_ERROR);
        return static_cast<MRESULT>(l->item(index)->text().toUtf8().size());
    case LM_QUERYITEMTEXT: {
        auto* buf = reinterpret_cast<char*>(mp2);
        LONG room = SHORT2FROMMP(mp1);
        if (!buf || room <= 0)
            return 0;
        if (index < 0 || index >= count) {
            buf[0] = 0;
            return 0;
        }
        QByteArray t = l->item(index)->text().toUtf8();
        auto n = static_cast<LONG>(
            fitLocal(t.constData(), static_cast<size_t>(t.size()), static_cast<size_t>(room - 1)));
        std::memcpy(buf, t.constData(), static_cast<size_t>(n));
        buf[n] = 0;
        return static_cast<MRESULT>(n);
    }
    case LM_SETITEMHANDLE:
        if (index < 0 || index >= count)
            return FALSE;
        l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(mp2));
        return TRUE;
    case LM_QUERYITEMHANDLE:
        if (index < 0 || index >= count)
            return 0;
        return static_cast<MRESULT>(l->item(index)->data(Qt::UserRole).toULongLong());
    case LM_SEARCHSTRING: {
        auto* text = reinterpret_cast<const char*>(mp2);
        if (!text || count == 0)
            return mrLong(LIT_NONE);
        USHORT flags = SHORT1FROMMP(mp1);
        SHORT start = static_cast<SHORT>(SHORT2FROMMP(mp1));
        QString needle = fromLocal(text);
        Qt::CaseSensitivity cs =
            flags & LSS_CASESENSITIVE ? Qt::CaseSensitive : Qt::CaseInsensitive;
        LONG first = start == LIT_FIRST ? 0 : start + 1;
        for (LONG k = 0; k < count; ++k) {
            LONG i = (first + k) % count;
            QString t = l->item(i)->text();
            bool hit = (flags & LSS_SUBSTRING) ? t.contains(needle, cs)
                       : (flags & LSS_PREFIX)  ? t.startsWith(needle, cs)
                                               : t.compare(needle, cs) == 0;
            if (hit)
                return static_cast<MRESULT>(i);
        }
        return mrLong(LIT_NONE);
    }
    case LM_SETITEMHEIGHT:
        st.itemHeight = std::max<LONG>(1, SHORT1FROMMP(mp1));
        if (auto* delegate = dynamic_cast<ItemHeight*>(l->itemDelegate()))
            delegate->setHeight(int(st.itemHeight));
        return TRUE;
    case LM_QUERYTOPINDEX:
        if (count == 0)
            return mrLong(LIT_NONE);
        if (l->isVisible())
            st.topIndex = l->verticalScrollBar()->value();
        return static_cast<MRESULT>(std::min(st.topIndex, count - 1));
    case LM_SETTOPINDEX:
        if (index < 0 || index >= count)
            return FALSE;
        st.topIndex = index;
        l->verticalScrollBar()->setValue(index);
        return TRUE;
    default:
        return 0;
    }
}

MRESULT mleProc(WindowRecord& rec, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* e = qobject_cast<QPlainTextEdit*>(rec.widget.data());
    ControlState& st = *rec.control;
    if (!e)
        return 0;
    QTextDocument* doc = e->document();
    switch (msg) {
    case MLM_SETIMPORTEXPORT:
        st.ieBuffer = reinterpret_cast<const char*>(mp1);
        st.ieSize = static_cast<ULONG>(mp2);
        return TRUE;
    case MLM_FORMAT:
        st.format = static_cast<ULONG>(mp1);
        return TRUE;
    case MLM_SETTEXTLIMIT:
        st.textLimit = static_cast<LONG>(mp1);
        return 0;
    case MLM_IMPORT: {
        auto* pipt = reinterpret_cast<IPT*>(mp1);
        auto* pcb = reinterpret_cast<ULONG*>(mp2);
        if (!pipt || !pcb || !st.ieBuffer)
            return 0;
        ULONG n = std::min(*pcb, st.ieSize);
        const void* nul = std::memchr(st.ieBuffer, 0, n);
        if (nul)
            n = static_cast<ULONG>(static_cast<const char*>(nul) - st.ieBuffer);
        // An import that continues the previous one also continues its CR LF
        // pair, which a block boundary may split. Each import is decoded on
        // its own, as the file would be whole, so a character cut off at the
        // end still shows: a caller importing in blocks cuts them between
        // characters.
        bool continued = *pipt == st.lastImportEnd;
        QString text = QString::fromUtf8(st.ieBuffer, static_cast<qsizetype>(n));
        LONG len = mleLength(doc);
        IPT at = std::clamp<IPT>(*pipt, 0, len);
        if (st.format == MLFIE_CFTEXT) {
            // The LF of a CR LF pair that the previous block ended in.
            if (continued && st.endedWithCr && text.startsWith('\n'))
                text.remove(0, 1);
            st.endedWithCr = text.endsWith('\r');
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        // The document keeps a lone CR as a line end too.
        text.replace('\r', '\n');
        if (st.textLimit >= 0) {
            LONG room = std::max<LONG>(0, st.textLimit - len);
            text.truncate(room);
        }
        // Text that goes in before the first character shown pushes nothing
        // out of view: what was shown stays, as a reader scrolled to the
        // end of a log expects while its older part is put in front.
        QScrollBar* bar = e->verticalScrollBar();
        const bool keepShown =
            at < len && at <= e->cursorForPosition(QPoint(0, 0)).position() && bar->value() > 0;
        const int linesBefore = doc->lineCount();
        QTextCursor c(doc);
        c.setPosition(at);
        // An import is no edit to undo, and recording it would cost an entry
        // per imported line: the control's undo history starts afresh.
        const bool undoable = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        c.insertText(text);
        doc->setUndoRedoEnabled(undoable);
        if (keepShown)
            bar->setValue(bar->value() + doc->lineCount() - linesBefore);
        LONG moved = static_cast<LONG>(text.size());
        *pipt = at + moved;
        st.lastImportEnd = *pipt;
        return static_cast<MRESULT>(moved);
    }
    case MLM_EXPORT: {
        auto* pipt = reinterpret_cast<IPT*>(mp1);
        auto* pcb = reinterpret_cast<ULONG*>(mp2);
        if (!pipt || !pcb || !st.ieBuffer)
            return 0;
        QString text = mleText(e);
        ULONG room = std::min(*pcb, st.ieSize);
        ULONG written = 0;
        IPT i = std::max<IPT>(0, *pipt);
        auto* out = const_cast<char*>(st.ieBuffer);
        while (i < text.size()) {
            qsizetype take = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QByteArray bytes = formatted(text.mid(i, take), st.format);
            if (written + bytes.size() > room)
                break;
            std::memcpy(out + written, bytes.constData(), static_cast<size_t>(bytes.size()));
            written += static_cast<ULONG>(bytes.size());
            i += static_cast<IPT>(take);
        }
        *pipt = i;
        *pcb -= written;
        return static_cast<MRESULT>(written);
    }
    case MLM_QUERYTEXTLENGTH:
        return static_cast<MRESULT>(mleLength(doc));
    case MLM_QUERYFORMATTEXTLENGTH:
        return static_cast<MRESULT>(
            formattedLength(doc, static_cast<LONG>(mp1), static_cast<LONG>(mp2), st.format));
    case MLM_DELETE: {
        LONG len = mleLength(doc);
        LONG start = std::clamp<LONG>(static_cast<LONG>(mp1), 0, len);
        LONG count = std::clamp<LONG>(static_cast<LONG>(mp2), 0, len - start);
        QTextCursor c(doc);
        c.setPosition(start);
        c.setPosition(start + count, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        return static_cast<MRESULT>(count);
    }
    case MLM_INSERT:
        if (!mp1)
            return FALSE;
        e->textCursor().insertText(fromLocal(reinterpret_cast<const char*>(mp1)));
        return TRUE;
    case MLM_SETSEL: {
        LONG len = mleLength(doc);
        QTextCursor c(doc);
        c.setPosition(std::clamp<LONG>(static_cast<LONG>(mp1), 0, len));
        c.setPosition(std::clamp<LONG>(static_cast<LONG>(mp2), 0, len), QTextCursor::KeepAnchor);
        e->setTextCursor(c);
        return TRUE;
    }
    case MLM_QUERYSEL: {
        QTextCursor c = e->textCursor();
        switch (static_cast<ULONG>(mp1)) {
        case MLFQS_MINSEL:
            return static_cast<MRESULT>(c.selectionStart());
        case MLFQS_MAXSEL:
            return static_cast<MRESULT>(c.selectionEnd());
        case MLFQS_ANCHORSEL:
            return static_cast<MRESULT>(c.anchor());
        case MLFQS_CURSORSEL:
            return static_cast<MRESULT>(c.position());
        default:
            return MRFROM2SHORT(static_cast<USHORT>(c.selectionStart()),
                                static_cast<USHORT>(c.selectionEnd()));
        }
    }
    case MLM_QUERYCHANGED:
        return doc->isModified();
    case MLM_SETCHANGED: {
        bool was = doc->isModified();
        doc->setModified(mp1 != 0);
        return was;
    }
    case MLM_QUERYLINECOUNT:
        return static_cast<MRESULT>(doc->blockCount());
    case MLM_SETREADONLY: {
        bool was = e->isReadOnly();
        e->setReadOnly(mp1 != 0);
        return was;
    }
    case MLM_QUERYREADONLY:
        return e->isReadOnly();
    case MLM_DISABLEREFRESH:
        e->setUpdatesEnabled(false);
        return TRUE;
    case MLM_ENABLEREFRESH:
        e->setUpdatesEnabled(true);
        e->viewport()->update();
        return TRUE;
    default:
        return 0;
    }
}

} // namespace

Kind kindForClass(const std::string& cls) {
    if (cls == WC_BUTTON)
        return Kind::Button;
    if (cls == WC_STATIC)
        return Kind::Static;
    if (cls == WC_ENTRYFIELD)
        return Kind::Entry;
    if (cls == WC_LISTBOX)
        return Kind::ListBox;
    if (cls == WC_MLE)
        return Kind::Mle;
    // A class not known here ends up as a plain QWidget if createControlWidget is asked for one.
    return Kind::Object;
}

QWidget* createControlWidget(WindowRecord& rec, QWidget* parent) {
    rec.control = std::make_shared<ControlState>();
    HWND hwnd = rec.hwnd;
    ULONG style = rec.style;
    QWidget* w = nullptr;
    switch (rec.kind) {
    case Kind::Button: {
        ULONG kind = style & BS_PRIMARYSTYLES;
        QAbstractButton* b;
        if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX)
            b = new QCheckBox(mnemonicText(rec.text.c_str()), parent);
        else if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
            b = new QRadioButton(mnemonicText(rec.text.c_str()), parent);
        else
            b = new QPushButton(mnemonicText(rec.text.c_str()), parent);
        if (auto* p = qobject_cast<QPushButton*>(b)) {
            p->setAutoDefault(false);
            p->setDefault(style & BS_DEFAULT);
            QObject::connect(p, &QPushButton::clicked, p, [hwnd] {
                WindowPtr r = lookupQuiet(hwnd);
                if (!r)
                    return;
                ULONG msg = (r->style & BS_HELP) ? WM_HELP : WM_COMMAND;
                WinPostMsg(r->owner, msg, MPFROMSHORT(static_cast<USHORT>(r->id)),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
            });
        } else {
            bool automatic = kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON;
            QObject::connect(b, &QAbstractButton::clicked, b, [b, hwnd, automatic](bool checked) {
                if (!automatic) {
                    // The owner decides about the check mark of a plain check box.
                    QSignalBlocker block(b);
                    b->setChecked(!checked);
                }
                notify(hwnd, BN_CLICKED);
            });
        }
        b->setFocusPolicy(Qt::StrongFocus);
        b->installEventFilter(new SharedMnemonicFilter(b));
        w = b;
        break;
    }
    case Kind::Static: {
        ULONG kind = style & 0x7F;
        if (kind == SS_GROUPBOX) {
            auto* g = new QGroupBox(staticText(rec), parent);
            g->lower();
            w = g;
        } else if (kind == SS_ICON) {
            auto* l = new QLabel(parent);
            l->setAlignment(Qt::AlignCenter);
            setIconFromText(rec, l);
            w = l;
        } else {
            auto* l = new QLabel(staticText(rec), parent);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(textAlignment(style));
            l->setWordWrap(style & DT_WORDBREAK);
            w = l;
        }
        break;
    }
    case Kind::Entry: {
        auto* e = new QLineEdit(parent);
        setCharacterLimit(e, 32);
        e->setText(withinLimit(e, fromLocal(rec.text.c_str())));
        e->setFrame(style & ES_MARGIN);
        e->setReadOnly(style & ES_READONLY);
        if (style & ES_UNREADABLE)
            e->setEchoMode(QLineEdit::Password);
        e->setAlignment((style & ES_CENTER)  ? Qt::AlignHCenter
                        : (style & ES_RIGHT) ? Qt::AlignRight
                                             : Qt::AlignLeft);
        QObject::connect(e, &QLineEdit::textChanged, e, [hwnd] {
            WindowPtr r = lookupQuiet(hwnd);
            if (!r || !r->control)
                return;
            r->control->changed = true;
            notify(hwnd, EN_CHANGE);
        });
        w = e;
        break;
    }
    case Kind::ListBox: {
        auto* l = new QListWidget(parent);
        l->setSelectionMode((style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                     : QAbstractItemView::SingleSelection);
        l->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        l->setUniformItemSizes(true);
        l->setItemDelegate(new ItemHeight(l));
        l->setHorizontalScrollBarPolicy((style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [hwnd] { notify(hwnd, LN_ENTER); });
        QObject::connect(l, &QListWidget::itemSelectionChanged, l,
                         [hwnd] { notify(hwnd, LN_SELECT); });
        QScrollBar* sb = l->verticalScrollBar();
        QObject::connect(sb, &QScrollBar::rangeChanged, l, [hwnd, sb](int, int max) {
            WindowPtr r = lookupQuiet(hwnd);
            if (r && r->control && r->control->topIndex <= max)
                sb->setValue(r->control->topIndex);
        });
        l->installEventFilter(new KeyFilter(l, [hwnd](QKeyEvent* k) {
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)
                return false;
            notify(hwnd, LN_ENTER);
            return true;
        }));
        w = l;
        break;
    }
    case Kind::Mle: {
        auto* e = new QPlainTextEdit(parent);
        e->setLineWrapMode((style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                  : QPlainTextEdit::NoWrap);
        e->setVerticalScrollBarPolicy((style & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy((style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
        e->setFrameShape((style & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        e->setReadOnly(style & MLS_READONLY);
        e->setTabChangesFocus(false);
        if (!rec.text.empty())
            e->setPlainText(fromLocal(rec.text.c_str()));
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [hwnd] { notify(hwnd, MLN_CHANGE); });
        w = e;
        break;
    }
    default:
        w = new QWidget(parent);
        break;
    }
    return w;
}

// Finds the record, lets the procedure of its kind answer, and then decides whether that answer
// stands, the owner is asked or the default procedure takes over.
MRESULT controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || !rec->control)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    MRESULT r = 0;
    switch (rec->kind) {
    case Kind::Button:
        r = buttonProc(*rec, msg, mp1);
        break;
    case Kind::Entry:
        r = entryProc(*rec, msg, mp1);
        break;
    case Kind::ListBox:
        r = listProc(*rec, msg, mp1, mp2);
        break;
    case Kind::Mle:
        r = mleProc(*rec, msg, mp1, mp2);
        break;
    case Kind::Static:
        if (msg == SM_SETHANDLE) {
            if (auto* l = qobject_cast<QLabel*>(rec->widget.data())) {
                l->setPixmap(pointerPixmap(static_cast<HPOINTER>(mp1)));
            }
            return TRUE;
        }
        break;
    default:
        break;
    }
    // Help requests and keys go to the owner, and its result is the result, whatever the kind of
    // control.
    if (msg == WM_HELP || msg == WM_CHAR)
        return WinSendMsg(rec->owner, msg, mp1, mp2);
    // From 0x0100 on, a zero is an answer like any other, such as an unset flag. Below that number
    // zero means that the control did not handle the message, and the default procedure gets it.
    if (r || msg >= 0x0100)
        return r;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void applyTextToWidget(WindowRecord& rec) {
    QWidget* w = rec.widget.data();
    if (!w)
        return;
    switch (rec.kind) {
    case Kind::Frame:
    case Kind::Dialog:
        if (w->isWindow())
            w->setWindowTitle(fromLocal(rec.text.c_str()));
        break;
    case Kind::Button:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(mnemonicText(rec.text.c_str()));
        break;
    case Kind::Static:
        if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(staticText(rec));
        else if (auto* l = qobject_cast<QLabel*>(w)) {
            if ((rec.style & 0x7F) == SS_ICON)
                setIconFromText(rec, l);
            else
                // A letter that leads nowhere is not offered.
                l->setText((rec.style & DT_MNEMONIC) && !l->buddy()
                               ? fromLocal(rec.text.c_str()).remove('~')
                               : staticText(rec));
        }
        break;
    case Kind::Entry:
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(withinLimit(e, fromLocal(rec.text.c_str())));
        break;
    case Kind::Mle:
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            QString t = fromLocal(rec.text.c_str());
            t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            e->setPlainText(t);
        }
        break;
    default:
        break;
    }
}

void bindMnemonicTexts(WindowRecord& dialog) {
    std::vector<HWND> items;
    {
        std::lock_guard lock(Core::get().mutex);
        items = dialog.children;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        WindowPtr text = lookupQuiet(items[i]);
        auto* label = text ? qobject_cast<QLabel*>(text->widget.data()) : nullptr;
        if (!label || !(text->style & DT_MNEMONIC) || (text->style & 0x7F) == SS_GROUPBOX)
            continue;
        QWidget* buddy = nullptr;
        for (size_t j = i + 1; j < items.size() && !buddy; ++j)
            if (WindowPtr next = lookupQuiet(items[j]))
                if (next->kind != Kind::Static && (next->style & WS_TABSTOP))
                    buddy = next->widget.data();
        label->setBuddy(buddy);
        applyTextToWidget(*text);
    }
}

// What the user types reaches the widget and not rec.text, so these two kinds are read from the
// widget. Without a widget, and for other kinds, the text last stored in the record is the answer.
std::string readTextFromWidget(WindowRecord& rec) {
    QWidget* w = rec.widget.data();
    if (rec.kind == Kind::Entry)
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return toLocal(e->text());
    if (rec.kind == Kind::Mle)
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            return toLocal(e->toPlainText());
    return rec.text;
}

} // namespace pm
