// The tray icon. Where the session bus has a StatusNotifierItem watcher with
// a tray host behind it, the icon is an item of our own on the bus: its
// status (asking for attention) and its menu, exported over DBusMenu, are
// ours to say, which Qt's icon does not offer. Elsewhere it is Qt's system
// tray icon on the old X11 tray.
//
// The icon lives on the GUI thread, and so do the bus objects: the bus
// delivers the tray's calls there. Other threads only queue a new state.
// Clicks, menu requests and chosen menu items go to the program's windows
// as posted messages; the menu is the program's own, read from its
// template and its live menu window whenever the tray asks.

#include "platform/desktop/Desktop.h"
#include "platform/dos/Dos.h"
#include "platform/pm/PmControls.h"
#include "platform/pm/PmResources.h"
#include "platform/pm/PmWin.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// The box in pixels that iconOf fits the picture into; the markings of decorated are sized from
// the resulting width, so they follow a change here.
constexpr int ICON_SIZE = 64;
// Serves as the bus name of the watcher and as the interface of its calls, so one constant appears
// in both roles in registerWithWatcher.
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU = "com.canonical.dbusmenu";
// The path putOnBus registers the menu object under and the item's Menu property names; a tray
// finds the menu through that property, so both must use this constant.
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
// Menu ids of separators: beyond every command id, which is 16 bits.
constexpr int SEPARATOR_IDS = 0x10000;
// How often the exported menu is compared with the program's, so that the
// tray hears of a check mark set meanwhile.
constexpr int MENU_CHECK_MS = 1000;

// A null pointer gives a null QString, so the callers below can hand on optional texts unchecked.
// The bytes are copied, and the caller's buffer may go away afterwards.
QString text(PCSZ s) {
    return s ? QString::fromUtf8(s) : QString();
}

// Also false while there is no application object yet, so the calls that test it then answer
// DSK_WRONG_THREAD.
bool onGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// --- Bus types ---------------------------------------------------------------------

// An icon as the item sends it: width, height, ARGB32 in network order.
struct IconPixmap {
    // The order in which the operators below stream these three fields makes the bus type (iiay),
    // which the introspection text names for the item's pictures.
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

// On the bus this is (sa(iiay)ss): icon name, pictures, title, text. itemProperties leaves the
// first two empty and fills only the texts.
struct ToolTip {
    QString iconName;
    IconPixmapList icon;
    QString title;
    QString text;
};

// One item of the exported menu and the items below it.
struct MenuNode {
    // 0 is the root, which DBusMenu reserves for the whole menu. Commands and submenus keep the
    // ids of the program's template; separators are numbered from SEPARATOR_IDS.
    int id = 0;
    // Holds only what differs from the DBusMenu defaults: an item without "enabled" is enabled,
    // and one without "type" is an ordinary item.
    QVariantMap properties;
    QList<MenuNode> children;
};

// A node without its children, (ia{sv}), as GetGroupProperties answers for each id it finds.
struct MenuProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuPropertiesList = QList<MenuProperties>;

} // namespace

// These specialise a template of Qt's and so must stand at global scope, which is why the unnamed
// namespace is closed here and opened again after them.
Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(ToolTip)
Q_DECLARE_METATYPE(MenuNode)
Q_DECLARE_METATYPE(MenuProperties)

namespace {

// The order of streaming is the wire format: Qt works out the D-Bus signature of a type by running
// its operator. A field moved or added here must be changed likewise in operator>> and in the
// introspection text.
QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.bytes;
    arg.endStructure();
    return arg;
}
// Registering a type with QtDBus needs both directions, so the reading operators must exist even
// for types the program only sends.
const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.bytes;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.icon << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.icon >> t.title >> t.text;
    arg.endStructure();
    return arg;
}
// The children travel as variants, each holding a node: (ia{sv}av).
QDBusArgument& operator<<(QDBusArgument& arg, const MenuNode& n) {
    arg.beginStructure();
    arg << n.id << n.properties;
    // The element type is named outright, so the signature comes out as "av" even for a node
    // without children. Nodes streamed directly would make the type contain itself, which a D-Bus
    // signature cannot express; the variant ends that recursion.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuNode& child : n.children) {
        arg << QDBusVariant(QVariant::fromValue(child));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuNode& n) {
    arg.beginStructure();
    arg >> n.id >> n.properties;
    arg.beginArray();
    // Each child arrives in a variant, and the cast calls this operator again for it, down to the
    // leaves. Children are appended, so n has to come in without any.
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        n.children.append(qdbus_cast<MenuNode>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuProperties& p) {
    arg.beginStructure();
    arg << p.id << p.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuProperties& p) {
    arg.beginStructure();
    arg >> p.id >> p.properties;
    arg.endStructure();
    return arg;
}

// Must run before a value of these types goes on the bus, so putOnBus calls it first. The static's
// initialiser does the work a single time, however often the function is called. The lists are
// types of their own to QtDBus and are registered besides their elements.
void registerBusTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuNode>();
        qDBusRegisterMetaType<MenuProperties>();
        qDBusRegisterMetaType<MenuPropertiesList>();
        return true;
    }();
    static_cast<void>(done);
}

// --- Pictures ----------------------------------------------------------------------

QPixmap iconOf(HMODULE hmod, ULONG id) {
    PVOID data = nullptr;
    QPixmap pixmap;
    if (DosGetResource(hmod, RT_POINTER, id, &data) == NO_ERROR && data) {
        const auto* icon = static_cast<const IconResource*>(data);
        // The magic number is compared before format and data are used, so a resource of another
        // layout ends up as the plain square below.
        if (icon->magic == PM_ICON_MAGIC && icon->data) {
            if (icon->format == PM_ICON_XPM) {
                pixmap = QPixmap(static_cast<const char* const*>(icon->data));
            } else if (icon->format == PM_ICON_PNG) {
                pixmap.loadFromData(static_cast<const uchar*>(icon->data), icon->cbData, "PNG");
            }
        }
        // Released only here because the XPM and PNG readers work on the resource's bytes;
        // afterwards the pixmap has its own pixels. This is reached for an unknown magic or format
        // too.
        static_cast<void>(DosFreeResource(data));
    }
    if (pixmap.isNull()) {
        // Never an empty icon: a tray shows nothing for one, and the window
        // hidden into it could not be got back.
        pixmap = QPixmap(ICON_SIZE, ICON_SIZE);
        pixmap.fill(Qt::darkBlue);
    }
    // The longer side becomes 64 and the shape is kept: a 32 by 16 picture gives 64 by 32. Width
    // and height may therefore differ, and decorated measures each for itself.
    return pixmap.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The icon with the count in a red disc at its lower right, as trays show
// unread counts ("99+" beyond), and, while the line needs the user, an
// amber triangle with "!" at its upper left.
QPixmap decorated(const QPixmap& base, ULONG count, bool attention) {
    if (count == 0 && !attention) {
        return base;
    }
    // Painting detaches this copy, so the caller's base stays unmarked. A marking is taken away by
    // decorating the base again, never by painting over it.
    QPixmap pixmap = base;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    if (attention) {
        // For an icon 64 wide this is 40, so the triangle has its corners at (20,0), (40,40) and
        // (0,40).
        const int size = pixmap.width() * 5 / 8;
        const QPointF corners[] = {
            {size / 2.0, 0}, {double(size), double(size)}, {0, double(size)}};
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(QColor(0xF0, 0xA0, 0x00));
        painter.drawPolygon(corners, 3);
        font.setPixelSize(size * 3 / 5);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The text box leaves out the top fifth of the triangle, where it is too narrow: with size
        // 40 it runs from y 8 to 40, which moves the "!" down into the wide part.
        painter.drawText(QRect(0, size / 5, size, size * 4 / 5), Qt::AlignCenter,
                         QStringLiteral("!"));
    }
    if (count > 0) {
        const int size = pixmap.width() * 5 / 8;
        // With a 64 by 64 icon the disc covers 24 to 64 both ways. It overlaps the triangle's
        // lower right corner, and being drawn second it stays whole, so the count remains
        // readable.
        const QRect disc(pixmap.width() - size, pixmap.height() - size, size, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(disc);
        // Three characters need a smaller font to fit the disc: with size 40, "7" and "42" are
        // drawn 24 pixels high, "99+" 16 pixels high.
        font.setPixelSize(count > 99 ? size * 2 / 5 : size * 3 / 5);
        painter.setFont(font);
        // Text takes its colour from the pen, which was switched off for the disc's outline and
        // has to be set again here.
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter,
                         count > 99 ? QStringLiteral("99+") : QString::number(count));
    }
    return pixmap;
}

IconPixmapList busIcon(const QPixmap& pixmap) {
    // A pixmap's image may hold colours already multiplied by alpha; ARGB32 has them plain, in
    // 32-bit pixels whose highest byte is alpha.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    IconPixmap p{image.width(), image.height(), {}};
    // Four bytes a pixel, rows without gaps: 64 by 64 gives 16384 bytes. The cast comes before the
    // multiplication so that it is done in the wide type.
    p.bytes.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(p.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one by one since an image may pad its lines, while the output must not.
        // Each pixel is then turned to network order: 0xFFD02020 goes out as the bytes FF D0 20 20
        // on any machine.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *out++ = qToBigEndian<quint32>(line[x]);
        }
    }
    return {p};
}

// --- The program's menu --------------------------------------------------------------

// A PM menu text as DBusMenu writes mnemonics: "~" becomes "_", a "_" of
// the text is doubled.
QString menuLabel(const QString& pm) {
    // "~Open a_b" becomes "_Open a__b": the first underscore marks the key, the doubled one is
    // shown as a single underscore. Without the doubling an underscore of the text would be taken
    // for a mnemonic.
    QString out;
    for (QChar c : pm) {
        if (c == '~') {
            out += '_';
        } else if (c == '_') {
            out += QStringLiteral("__");
        } else {
            out += c;
        }
    }
    return out;
}

// Joins two sources: the template resource gives the order, the nesting and the separators, the
// live menu window gives the present texts, check marks and disabled states. No layout is kept
// here; layout() builds a new one each time it is asked, so it must run where the menu window can
// be asked.
class ProgramMenu {
public:
    // Only the handles are stored. The resource and the window are read at each later layout(), so
    // both must stay valid for as long as the menu is exported.
    void set(HMODULE module, ULONG id, HWND window, HWND owner) {
        hmod = module;
        menuId = id;
        hwndMenu = window;
        hwndOwner = owner;
    }
    // Without a menu window there is no menu to export: layout() then gives a bare root, and the
    // item's Menu property names a placeholder path.
    bool known() const { return hwndMenu != 0; }

    // The whole menu as the tray shows it now.
    MenuNode layout() const {
        MenuNode root;
        root.properties[QStringLiteral("children-display")] = QStringLiteral("submenu");
        PVOID data = nullptr;
        // known() comes first, so no resource is fetched before a menu is set. A missing resource
        // gives the root without children, which is still a valid answer to the tray.
        if (!known() || DosGetResource(hmod, RT_MENU, menuId, &data) != NO_ERROR || !data) {
            return root;
        }
        const auto* menu = static_cast<const MenuTemplate*>(data);
        if (menu->magic == PM_MENUTEMPLATE_MAGIC) {
            // The numbering starts afresh for each layout, so an unchanged menu gives its
            // separators the same ids again and the fingerprints of two layouts can be compared.
            int separators = SEPARATOR_IDS;
            root.children = nodes(menu->items, menu->cItems, 0, separators);
        }
        // The nodes hold copies of the template's texts, so the resource can be let go before the
        // layout is returned.
        static_cast<void>(DosFreeResource(data));
        return root;
    }

    // A command item the user may choose: not a submenu, nor a separator,
    // nor disabled.
    bool choosable(int id, const MenuNode& from) const {
        for (const MenuNode& n : from.children) {
            if (n.id == id) {
                // The first node with the id decides. A submenu is told by "children-display" and
                // not only by its children, so an empty one is refused too; a missing "enabled"
                // counts as true.
                return n.children.isEmpty() && !n.properties.contains(QStringLiteral("type")) &&
                       !n.properties.contains(QStringLiteral("children-display")) &&
                       n.properties.value(QStringLiteral("enabled"), true).toBool();
            }
            if (choosable(id, n)) {
                return true;
            }
        }
        return false;
    }

    // Posted as a menu's WM_COMMAND, so the owner window handles it like a choice in its own menu.
    // The id is cut to 16 bits, so choosable() has to come first: the separator id 0x10001 would
    // turn into command 1.
    void choose(int id) const {
        WinPostMsg(hwndOwner, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(id)),
                   MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }

private:
    // Works down the template recursively. The separator counter is passed by reference through
    // all levels, so a separator in a submenu does not repeat an id used above it.
    QList<MenuNode> nodes(const MenuItemDef* items, ULONG count, int depth, int& separators) const {
        QList<MenuNode> out;
        // A null item table gives an empty list. Levels 0 to 7 are read and a deeper call returns
        // nothing, which bounds the recursion.
        for (ULONG i = 0; items && i < count && depth < 8; ++i) {
            const MenuItemDef& item = items[i];
            MenuNode n;
            if (item.afStyle & MIS_SEPARATOR) {
                // The first separator gets 0x10000, the next 0x10001. The live window is not asked
                // about separators, which have no text or state to show.
                n.id = separators++;
                n.properties[QStringLiteral("type")] = QStringLiteral("separator");
                out.append(n);
                continue;
            }
            n.id = static_cast<int>(item.id);
            char label[256] = {};
            // The window's text goes before the template's, as the program may have changed it
            // since loading. A returned length of 0 means the window gave none, and the template's
            // text is used.
            const ULONG shown = LONGFROMMR(WinSendMsg(
                hwndMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(item.id, sizeof label), MPFROMP(label)));
            n.properties[QStringLiteral("label")] =
                menuLabel(shown ? QString::fromUtf8(label) : text(item.pszText));
            // TRUE makes a PM menu look through its submenus as well, so the handle of the top
            // menu serves for nested items too.
            const USHORT attributes =
                SHORT1FROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(item.id, TRUE),
                                        MPFROMSHORT(MIA_CHECKED | MIA_DISABLED)));
            if (attributes & MIA_DISABLED) {
                n.properties[QStringLiteral("enabled")] = false;
            }
            // Only a checked item gets toggle properties. Setting or clearing the mark so changes
            // the node's properties, and with them the fingerprint by which checkMenu notices it.
            if (attributes & MIA_CHECKED) {
                n.properties[QStringLiteral("toggle-type")] = QStringLiteral("checkmark");
                n.properties[QStringLiteral("toggle-state")] = 1;
            }
            if (item.afStyle & MIS_SUBMENU) {
                n.properties[QStringLiteral("children-display")] = QStringLiteral("submenu");
                // An item of a submenu sits one level deeper; the count of levels is what ends the
                // recursion above.
                n.children = nodes(item.submenu, item.cSubmenu, depth + 1, separators);
            }
            out.append(n);
        }
        return out;
    }

    HMODULE hmod = 0;
    ULONG menuId = 0;
    // The live menu window, asked for texts and states. The owner next to it is only posted the
    // chosen commands.
    HWND hwndMenu = 0;
    HWND hwndOwner = 0;
};

// The node `id` below `from` (itself included), or null.
const MenuNode* findNode(const MenuNode& from, int id) {
    // Goes depth first, parents before children, and the first match wins. The result points into
    // the tree it was given, so that tree must outlive it; menuCall keeps its layout in a local
    // for this.
    if (from.id == id) {
        return &from;
    }
    for (const MenuNode& n : from.children) {
        if (const MenuNode* found = findNode(n, id)) {
            return found;
        }
    }
    return nullptr;
}

// The node cut to `depth` levels of children (-1: all), with only the
// properties asked for (none asked: all).
MenuNode trimmed(const MenuNode& n, int depth, const QStringList& names) {
    MenuNode out{n.id, {}, {}};
    for (auto it = n.properties.begin(); it != n.properties.end(); ++it) {
        if (names.isEmpty() || names.contains(it.key())) {
            out.properties.insert(it.key(), it.value());
        }
    }
    // Depth 1 keeps the children but not theirs, as each child is cut with depth 0. A negative
    // depth is handed on as -1 and so never runs out.
    if (depth != 0) {
        for (const MenuNode& child : n.children) {
            out.children.append(trimmed(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return out;
}

// A text for comparing two layouts.
QString fingerprint(const MenuNode& n) {
    // The id, then the properties, then the children inside the braces, such as
    // 0{children-display=submenu;5{label=_Open;}}. QVariantMap goes through its keys in sorted
    // order, so equal layouts give equal texts whatever order the properties were set in.
    QString s = QString::number(n.id) + '{';
    for (auto it = n.properties.begin(); it != n.properties.end(); ++it) {
        s += it.key() + '=' + it.value().toString() + ';';
    }
    for (const MenuNode& child : n.children) {
        s += fingerprint(child);
    }
    return s + '}';
}

// --- The tray ----------------------------------------------------------------------

class Tray;

// One of the two objects the item puts on the bus; the bus calls it on the
// GUI thread, where it was made.
class BusObject : public QDBusVirtualObject {
public:
    // Keeps only references and the flag, so it may be built while the Tray that owns it is still
    // under construction. The flag picks the menu's half or the item's half of the calls.
    BusObject(Tray& tray, bool menu) : tray(tray), menu(menu) {}
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    Tray& tray;
    const bool menu;
};

// The icon itself is made only once a tray exists: Qt's icon without one
// would watch for a tray of the wrong kind and complain about it.
class Tray : public QObject {
public:
    Tray(const QPixmap& base, const QString& title, HWND hwnd, ULONG msg)
        : QObject(QCoreApplication::instance()), base(base), title(title), tooltip(title),
          hwnd(hwnd), msg(msg), item(*this, false), menuObject(*this, true) {
        // Only prepared here; putOnBus starts it. With Qt's own icon no menu is exported, and the
        // timer stays still.
        menuTimer.setInterval(MENU_CHECK_MS);
        connect(&menuTimer, &QTimer::timeout, this, [this] { checkMenu(); });
    }

    ~Tray() override {
        // The bus holds pointers to item and menuObject, which are members, so they are taken off
        // the bus here, before the members are destroyed. onBus is set only after all three
        // registrations succeeded, so there is nothing to undo otherwise.
        if (onBus) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.unregisterObject(QString::fromLatin1(ITEM_PATH));
            bus.unregisterObject(QString::fromLatin1(MENU_PATH));
            bus.unregisterService(serviceName);
        }
    }

    // Makes and shows the icon once a tray is there; TRUE when it is shown.
    bool showIfTray() {
        // Once on the bus the item stays there and no Qt icon is made, even while the tray is
        // away; the answer then says whether a tray host is there at this moment.
        if (onBus) {
            return watcherWithHost();
        }
        // Tested only while there is no Qt icon, so the program never shows two. If the item
        // cannot be put on the bus, the code goes on to Qt's icon.
        if (!icon && watcherWithHost() && putOnBus()) {
            return true;
        }
        // Asked again on later calls even when the icon exists: if the tray has gone the answer is
        // false, but the icon object is kept.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            return false;
        }
        if (!icon) {
            icon = std::make_unique<QSystemTrayIcon>(QIcon(decorated(base, count, attention)));
            icon->setToolTip(tooltip);
            connect(icon.get(), &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        // Qt's Context reason asks for the menu; its other reasons, a double or
                        // middle click among them, count as a plain click.
                        post(reason == QSystemTrayIcon::Context ? DSK_TRAY_MENU : DSK_TRAY_CLICK);
                    });
            icon->show();
        }
        return true;
    }

    void setState(const QString& newTooltip, ULONG newCount) {
        const bool iconChanged = newCount != count;
        const bool tipChanged = newTooltip != tooltip;
        // The old status is taken before count is overwritten, because status() is worked out from
        // count. From 0 to 3 it goes from Active to NeedsAttention, and the tray is told so below.
        const QString statusBefore = status();
        count = newCount;
        tooltip = newTooltip;
        if (icon && iconChanged) {
            icon->setIcon(QIcon(decorated(base, count, attention)));
        }
        if (icon && tipChanged) {
            icon->setToolTip(tooltip);
        }
        if (iconChanged) {
            signal(false, "NewIcon");
        }
        if (tipChanged) {
            signal(false, "NewToolTip");
        }
        if (status() != statusBefore) {
            signal(false, "NewAttentionIcon");
            signal(false, "NewStatus", {status()});
        }
    }

    void setAttention(bool wanted) {
        // Repeating the present state costs no redrawing and no signals, so callers need not keep
        // track of it.
        if (wanted == attention) {
            return;
        }
        attention = wanted;
        if (icon) {
            icon->setIcon(QIcon(decorated(base, count, attention)));
        }
        signal(false, "NewIcon");
        signal(false, "NewAttentionIcon");
        signal(false, "NewStatus", {status()});
    }

    void setMenu(HMODULE hmod, ULONG id, HWND hwndMenu, HWND hwndOwner) {
        programMenu.set(hmod, id, hwndMenu, hwndOwner);
        // The new layout's fingerprint is stored together with the raised revision, so the next
        // currentLayout() does not count the same change again. The 0 in the signal is the root's
        // id: the whole menu is to be fetched anew.
        exported = fingerprint(programMenu.layout());
        ++revision;
        signal(true, "LayoutUpdated", {revision, 0});
    }

    // The item's calls: org.kde.StatusNotifierItem and its properties.
    bool itemCall(const QDBusMessage& m, const QDBusConnection& bus) {
        const QString member = m.member();
        if (m.interface() == QLatin1String(PROPERTIES)) {
            return properties(m, bus, QString::fromLatin1(ITEM), itemProperties());
        }
        if (member == QLatin1String("Activate")) {
            post(DSK_TRAY_CLICK);
        } else if (member == QLatin1String("ContextMenu")) {
            // The program shows its own menu on this message, while a tray that draws the exported
            // menu itself goes through menuCall instead.
            post(DSK_TRAY_MENU);
        } else if (member != QLatin1String("SecondaryActivate") &&
                   member != QLatin1String("Scroll") &&
                   member != QLatin1String("ProvideXdgActivationToken")) {
            // False tells QtDBus that the call was not handled, and it answers the caller with an
            // error. The three names excluded above are accepted and answered, but do nothing.
            return false;
        }
        bus.send(m.createReply());
        return true;
    }

    // The menu's calls: com.canonical.dbusmenu and its properties.
    bool menuCall(const QDBusMessage& m, const QDBusConnection& bus) {
        const QString member = m.member();
        const QList<QVariant> args = m.arguments();
        if (m.interface() == QLatin1String(PROPERTIES)) {
            // The values must have the types the introspection text declares; the "u" suffix makes
            // Version unsigned.
            QVariantMap values{{QStringLiteral("Version"), 3u},
                               {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                               {QStringLiteral("Status"), QStringLiteral("normal")},
                               {QStringLiteral("IconThemePath"), QStringList()}};
            return properties(m, bus, QString::fromLatin1(MENU), values);
        }
        // Read once for each call, so everything in one reply comes from the same state of the
        // menu. It may raise revision, so it has to come before GetLayout puts that number into
        // its answer.
        const MenuNode whole = currentLayout();
        if (member == QLatin1String("GetLayout")) {
            // A missing or unreadable argument turns into 0, the root, so the whole menu is meant
            // then.
            const MenuNode* from = findNode(whole, args.value(0).toInt());
            if (!from) {
                bus.send(m.createErrorReply(QDBusError::InvalidArgs, "no such menu item"));
                return true;
            }
            const MenuNode reply =
                trimmed(*from, args.value(1).toInt(), args.value(2).toStringList());
            bus.send(m.createReply({revision, QVariant::fromValue(reply)}));
            return true;
        }
        if (member == QLatin1String("GetGroupProperties")) {
            MenuPropertiesList out;
            const QStringList names = args.value(1).toStringList();
            for (int id : qdbus_cast<QList<int>>(args.value(0))) {
                // Ids no longer in the menu are left out of the answer; the rest are still served.
                // Depth 0 is enough, since only the node's own properties are wanted.
                if (const MenuNode* n = findNode(whole, id)) {
                    out.append({id, trimmed(*n, 0, names).properties});
                }
            }
            bus.send(m.createReply(QVariant::fromValue(out)));
            return true;
        }
        if (member == QLatin1String("GetProperty")) {
            const MenuNode* n = findNode(whole, args.value(0).toInt());
            const QString name = args.value(1).toString();
            if (!n || !n->properties.contains(name)) {
                bus.send(m.createErrorReply(QDBusError::InvalidArgs, "no such property"));
            } else {
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(n->properties[name]))));
            }
            return true;
        }
        if (member == QLatin1String("Event")) {
            event(whole, args.value(0).toInt(), args.value(1).toString());
            bus.send(m.createReply());
            return true;
        }
        if (member == QLatin1String("EventGroup")) {
            // Unpacked by hand, as the structure (isvu) has no registered type. The fields must be
            // read in just this order; data and time are not used, but have to be read to get past
            // them.
            const QDBusArgument events = args.value(0).value<QDBusArgument>();
            events.beginArray();
            while (!events.atEnd()) {
                int id = 0;
                QString what;
                QDBusVariant data;
                uint time = 0;
                events.beginStructure();
                events >> id >> what >> data >> time;
                events.endStructure();
                event(whole, id, what);
            }
            events.endArray();
            bus.send(m.createReply(QVariant::fromValue(QList<int>())));
            return true;
        }
        if (member == QLatin1String("AboutToShow")) {
            // Only the root counts as the menu being opened; submenus are not reported to the
            // program.
            if (args.value(0).toInt() == 0) {
                post(DSK_TRAY_MENU_SHOWN);
            }
            // No update is announced here: the message above is only posted, so the program has
            // not yet acted on it. What it changes then reaches the tray through the timer's
            // checkMenu.
            bus.send(m.createReply(false));
            return true;
        }
        if (member == QLatin1String("AboutToShowGroup")) {
            if (qdbus_cast<QList<int>>(args.value(0)).contains(0)) {
                post(DSK_TRAY_MENU_SHOWN);
            }
            bus.send(m.createReply(
                {QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
            return true;
        }
        return false;
    }

private:
    bool watcherWithHost() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The bus is asked first whether the watcher exists at all, which spares a call to an
        // absent service.
        if (!bus.isConnected() || !bus.interface() ||
            !bus.interface()->isServiceRegistered(QString::fromLatin1(WATCHER))) {
            return false;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QString::fromLatin1(WATCHER), QString::fromLatin1(WATCHER_PATH),
            QString::fromLatin1(PROPERTIES), QStringLiteral("Get"));
        ask << QString::fromLatin1(WATCHER) << QStringLiteral("IsStatusNotifierHostRegistered");
        // The GUI thread waits here, for at most two seconds. An error or a timeout is not a reply
        // message and counts as no host.
        const QDBusMessage answer = bus.call(ask, QDBus::Block, 2000);
        return answer.type() == QDBusMessage::ReplyMessage &&
               answer.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    bool putOnBus() {
        registerBusTypes();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The counter, with the process id, keeps the name unique: process 1234 takes
        // org.kde.StatusNotifierItem-1234-1 and, for another try, the same name ending in -2.
        static int items = 0;
        serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                          .arg(QCoreApplication::applicationPid())
                          .arg(++items);
        // The objects come before the service name and the name before the call to the watcher,
        // since the tray may ask for the properties as soon as it hears of the item. Each failure
        // takes back what was registered and leaves onBus false.
        if (!bus.registerVirtualObject(QString::fromLatin1(ITEM_PATH), &item) ||
            !bus.registerVirtualObject(QString::fromLatin1(MENU_PATH), &menuObject)) {
            bus.unregisterObject(QString::fromLatin1(ITEM_PATH));
            return false;
        }
        if (!bus.registerService(serviceName)) {
            bus.unregisterObject(QString::fromLatin1(ITEM_PATH));
            bus.unregisterObject(QString::fromLatin1(MENU_PATH));
            return false;
        }
        // From here on signal() sends; until now it dropped everything.
        onBus = true;
        registerWithWatcher();
        // A tray that starts again registers its items anew.
        watcher = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(WATCHER), bus,
                                                        QDBusServiceWatcher::WatchForRegistration);
        // With this as the context the connection ends with the Tray, so the captured pointer is
        // not used after it.
        connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, this,
                [this] { registerWithWatcher(); });
        menuTimer.start();
        return true;
    }

    void registerWithWatcher() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(WATCHER), QString::fromLatin1(WATCHER_PATH),
            QString::fromLatin1(WATCHER), QStringLiteral("RegisterStatusNotifierItem"));
        // Given a service name, the watcher looks for the item under the standard path, which is
        // why ITEM_PATH is fixed.
        call << serviceName;
        // Its answer is not waited for.
        QDBusConnection::sessionBus().asyncCall(call);
    }

    // A count is news the user has not seen: it asks for them as a line in
    // trouble does.
    QString status() const {
        return attention || count > 0 ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }

    QVariantMap itemProperties() const {
        // The tooltip's first line is its title, the rest its text.
        const qsizetype lineEnd = tooltip.indexOf('\n');
        ToolTip tip{QString(),
                    {},
                    lineEnd < 0 ? tooltip : tooltip.left(lineEnd),
                    lineEnd < 0 ? QString() : tooltip.mid(lineEnd + 1)};
        const IconPixmapList shown = busIcon(decorated(base, count, attention));
        // Put together for each request, with both pictures drawn from the present state. The
        // attention picture never goes out unmarked: a count of 3 gives the disc, and with a count
        // of 0 the triangle is drawn even if attention is off.
        return {
            {QStringLiteral("Category"), QStringLiteral("Communications")},
            {QStringLiteral("Id"), title},
            {QStringLiteral("Title"), title},
            {QStringLiteral("Status"), status()},
            {QStringLiteral("WindowId"), 0},
            {QStringLiteral("IconName"), QString()},
            {QStringLiteral("IconThemePath"), QString()},
            {QStringLiteral("IconPixmap"), QVariant::fromValue(shown)},
            {QStringLiteral("OverlayIconName"), QString()},
            {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(IconPixmapList())},
            {QStringLiteral("AttentionIconName"), QString()},
            {QStringLiteral("AttentionIconPixmap"),
             QVariant::fromValue(busIcon(decorated(base, count, attention || count == 0)))},
            {QStringLiteral("AttentionMovieName"), QString()},
            {QStringLiteral("ToolTip"), QVariant::fromValue(tip)},
            {QStringLiteral("ItemIsMenu"), false},
            {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(
                                         programMenu.known() ? MENU_PATH : "/NO_DBUSMENU"))},
        };
    }

    bool properties(const QDBusMessage& m, const QDBusConnection& bus, const QString& interface,
                    const QVariantMap& values) {
        const QList<QVariant> args = m.arguments();
        if (m.member() == QLatin1String("GetAll")) {
            bus.send(m.createReply(QVariant::fromValue(values)));
            return true;
        }
        if (m.member() == QLatin1String("Get")) {
            const QString name = args.value(1).toString();
            // Get names the interface first and the property second; both have to fit, or the
            // caller gets an error instead of an empty value.
            if (args.value(0).toString() != interface || !values.contains(name)) {
                bus.send(m.createErrorReply(QDBusError::UnknownProperty, "no such property"));
            } else {
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(values[name]))));
            }
            return true;
        }
        // Whatever is neither Get nor GetAll ends here, Set above all. It is answered as handled,
        // so the item's and the menu's callers need no case of their own.
        bus.send(m.createErrorReply(QDBusError::PropertyReadOnly, "the properties are read-only"));
        return true;
    }

    MenuNode currentLayout() {
        MenuNode whole = programMenu.layout();
        const QString now = fingerprint(whole);
        // The revision moves only when the layout differs from the one last exported, so a tray
        // can tell by the number whether its copy is still current.
        if (now != exported) {
            exported = now;
            ++revision;
        }
        return whole;
    }

    // The tray hears when the menu changed (a check mark set meanwhile).
    void checkMenu() {
        // currentLayout() does the comparing; a changed revision is how its finding is seen here.
        const uint before = revision;
        currentLayout();
        if (revision != before) {
            signal(true, "LayoutUpdated", {revision, 0});
        }
    }

    void event(const MenuNode& whole, int id, const QString& what) {
        // The click is tested against the layout read for this call, not the one the tray has
        // drawn, so an item disabled in the meantime is not carried out. Other events, such as
        // hovering, are ignored.
        if (what == QLatin1String("clicked") && programMenu.choosable(id, whole)) {
            programMenu.choose(id);
        } else if (what == QLatin1String("opened") && id == 0) {
            post(DSK_TRAY_MENU_SHOWN);
        }
    }

    // Posted and not sent, so a bus call is answered without waiting for the window. The DSK_TRAY_
    // value travels in the first parameter of the message number given at the start.
    void post(ULONG what) { WinPostMsg(hwnd, msg, MPFROMLONG(what), 0); }

    // A signal of the item (ofMenu false) or of its menu.
    void signal(bool ofMenu, const char* name, const QList<QVariant>& args = {}) {
        // Lets setState, setAttention and setMenu signal without asking which kind of icon is in
        // use.
        if (!onBus) {
            return;
        }
        QDBusMessage s = QDBusMessage::createSignal(
            QString::fromLatin1(ofMenu ? MENU_PATH : ITEM_PATH),
            QString::fromLatin1(ofMenu ? MENU : ITEM), QString::fromLatin1(name));
        s.setArguments(args);
        QDBusConnection::sessionBus().send(s);
    }

    // The picture without markings, from which each shown icon is drawn anew.
    QPixmap base;
    QString title;
    QString tooltip;
    ULONG count = 0;
    bool attention = false;
    HWND hwnd;
    ULONG msg;
    std::unique_ptr<QSystemTrayIcon> icon;

    BusObject item;
    BusObject menuObject;
    bool onBus = false;
    QString serviceName;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    ProgramMenu programMenu;
    // The fingerprint belonging to revision; the two are changed together, in setMenu and
    // currentLayout.
    QString exported;
    uint revision = 1;
    QTimer menuTimer;
};

// Defined after Tray because it needs the complete class. The result goes back to QtDBus, which
// answers an unhandled call with an error itself.
bool BusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    return menu ? tray.menuCall(message, connection) : tray.itemCall(message, connection);
}

// The path is not needed, as each object serves a single one. The text is written by hand and must
// be kept in step with the members itemCall and menuCall answer and with the types of the values
// they send.
QString BusObject::introspect(const QString&) const {
    const QString properties = QStringLiteral(
        "<interface name=\"org.freedesktop.DBus.Properties\">"
        "<method name=\"Get\"><arg type=\"s\" name=\"interface\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
        "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
        "<method name=\"GetAll\"><arg type=\"s\" name=\"interface\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"values\" direction=\"out\"/></method>"
        "</interface>");
    if (menu) {
        return properties +
               QStringLiteral(
                   "<interface name=\"com.canonical.dbusmenu\">"
                   "<property name=\"Version\" type=\"u\" access=\"read\"/>"
                   "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
                   "<property name=\"Status\" type=\"s\" access=\"read\"/>"
                   "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
                   "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
                   "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
                   "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
                   "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
                   "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
                   "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" "
                   "direction=\"in\"/>"
                   "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
                   "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
                   "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                   "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
                   "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
                   "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                   "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
                   "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
                   "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
                   "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" "
                   "direction=\"in\"/>"
                   "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
                   "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
                   "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
                   "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" "
                   "direction=\"in\"/>"
                   "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
                   "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
                   "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/>"
                   "<arg type=\"a(ias)\"/></signal>"
                   "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
                   "<signal name=\"ItemActivationRequested\"><arg type=\"i\"/><arg type=\"u\"/>"
                   "</signal></interface>");
    }
    return properties +
           QStringLiteral(
               "<interface name=\"org.kde.StatusNotifierItem\">"
               "<property name=\"Category\" type=\"s\" access=\"read\"/>"
               "<property name=\"Id\" type=\"s\" access=\"read\"/>"
               "<property name=\"Title\" type=\"s\" access=\"read\"/>"
               "<property name=\"Status\" type=\"s\" access=\"read\"/>"
               "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
               "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
               "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
               "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
               "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
               "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
               "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
               "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
               "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
               "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
               "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
               "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
               "<method name=\"Activate\"><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"i\" direction=\"in\"/></method>"
               "<method name=\"SecondaryActivate\"><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"i\" direction=\"in\"/></method>"
               "<method name=\"ContextMenu\"><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"i\" direction=\"in\"/></method>"
               "<method name=\"Scroll\"><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/></method>"
               "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/>"
               "<signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
               "<signal name=\"NewToolTip\"/>"
               "<signal name=\"NewStatus\"><arg type=\"s\"/></signal>"
               "</interface>");
}

// Atomic because other threads read it to learn whether a tray was started; only DskStartTray
// writes it.
std::atomic<Tray*> started{nullptr};
// Becomes null by itself when the Tray is deleted. A QPointer may not be read while another thread
// deletes its object, so it is looked at only on the GUI thread, in queued functions or after
// onGuiThread().
QPointer<Tray> alive;

// Runs fn on the icon's thread, later; nothing once the icon is gone.
template <typename F> APIRET queue(F fn) {
    Tray* tray = started.load();
    if (!tray) {
        return DSK_NOT_STARTED;
    }
    // NO_ERROR means queued, not done. fn is copied and runs after this call has returned, so it
    // must hold values and no references to the caller's locals.
    QMetaObject::invokeMethod(
        tray,
        [fn] {
            if (Tray* t = alive.data()) {
                fn(*t);
            }
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

} // namespace

APIRET DskStartTray(HMODULE hmod, ULONG idIcon, PCSZ title, HWND hwnd, ULONG msg) {
    if (!onGuiThread()) {
        return DSK_WRONG_THREAD;
    }
    // A further call keeps the first Tray and disregards the new icon, title and window; it only
    // tries to show it again. A caller told DSK_NO_TRAY can thus simply call again later, and a
    // state or menu set in between is kept.
    if (!alive) {
        auto* tray = new Tray(iconOf(hmod, idIcon), text(title), hwnd, msg);
        alive = tray;
        started = tray;
    }
    return alive->showIfTray() ? NO_ERROR : DSK_NO_TRAY;
}

APIRET DskSetTrayMenu(HMODULE hmod, ULONG idMenu, HWND hwndMenu, HWND hwndOwner) {
    if (!onGuiThread()) {
        return DSK_WRONG_THREAD;
    }
    // The tray must have been started, but need not be shown yet: after DSK_NO_TRAY the menu is
    // stored and exported once the item is on the bus.
    if (!alive) {
        return DSK_NOT_STARTED;
    }
    alive->setMenu(hmod, idMenu, hwndMenu, hwndOwner);
    return NO_ERROR;
}

namespace {

// The state set and not yet shown: a burst of changes costs one post, and
// the icon shows the latest.
struct WaitingState {
    // Guards the other three fields, which are written by whichever thread sets a state and read
    // on the GUI thread.
    std::mutex lock;
    // True from the moment a post is decided on until the GUI thread has taken the state out.
    bool posted = false;
    QString tip;
    ULONG count = 0;
};

WaitingState& waitingState() {
    // Made on first use, which C++ guarantees to happen once even if several threads arrive
    // together.
    static WaitingState waiting;
    return waiting;
}

} // namespace

APIRET DskSetTrayState(PCSZ tooltip, ULONG count) {
    WaitingState& waiting = waitingState();
    {
        std::lock_guard guard(waiting.lock);
        // The state is stored before posted is looked at, so a post already on its way picks up
        // the newest values. Counts of 1, 2 and 3 set before the GUI thread gets to run cost one
        // post, which shows 3.
        waiting.tip = text(tooltip);
        waiting.count = count;
        if (waiting.posted) {
            return started.load() ? NO_ERROR : DSK_NOT_STARTED;
        }
        waiting.posted = true;
    }
    Tray* tray = started.load();
    if (!tray) {
        std::lock_guard guard(waiting.lock);
        // Without taking the flag back, every later call would believe a post was under way, and
        // no state would be shown even after the tray is started.
        waiting.posted = false;
        return DSK_NOT_STARTED;
    }
    QMetaObject::invokeMethod(
        tray,
        [] {
            WaitingState& w = waitingState();
            QString tip;
            ULONG count = 0;
            {
                std::lock_guard guard(w.lock);
                tip = std::move(w.tip);
                count = w.count;
                // Cleared under the same lock that takes the values, so a change made after this
                // point sees false and posts anew; none falls in between.
                w.posted = false;
            }
            // Done after the lock is released, so threads setting a new state do not wait for the
            // drawing and the bus.
            if (Tray* t = alive.data()) {
                t->setState(tip, count);
            }
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

APIRET DskSetTrayAttention(BOOL attention) {
    // A BOOL may hold another nonzero value than TRUE; it is made a real bool because setAttention
    // compares it with the state it holds.
    const bool wanted = attention != FALSE;
    return queue([wanted](Tray& t) { t.setAttention(wanted); });
}

BOOL DskTrayShown() {
    // More than a question: if a tray has turned up since, showIfTray makes the icon now, and it
    // may wait for the watcher's answer. On other threads the answer is false, whatever is shown.
    return onGuiThread() && alive && alive->showIfTray();
}
