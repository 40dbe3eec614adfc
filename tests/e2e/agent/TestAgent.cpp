// The test agent: loaded by the program when RINGTRAK_TEST_CONTROL names a
// socket (app/TestControl.h), it answers one request per connection on that
// socket, on the GUI thread, through the windowing layer's test seam. Tests
// and scripts reach it with ringtrak-test-ctl or E2eProgram::control.
//
// Requests (HWND and ID in decimal or 0x-hexadecimal; ID 0 is the window
// itself, FID_CLIENT its client):
//   ping                       the agent is there
//   windows                    the top-level windows: hwnd, title, visible, x, y, cx, cy
//                              (hwnd 0 for the layer's own windows, such as help)
//   text HWND [ID]             the window text of an item, as a JSON string
//   tooltip HWND [ID]          the tool tip of the window or item, as a JSON string
//   items HWND ID              the lines of a list box, as a JSON array
//   checked HWND ID            1 when a check box is checked, else 0
//   presparams HWND [ID]       the window's own font and colours: font, foreground, background
//   type HWND ID TEXT          keys typed into the item, TEXT being the rest of the line
//   key HWND ID NAME           one key (Enter, Escape, Tab, Backspace, Delete, Home,
//                              End, Up, Down, Space, F1, Menu, Shift+F10) pressed on
//                              the item
//   pick ITEM                  the next pop-up menu that opens chooses ITEM at once
//   clear HWND ID              the whole text of an entry field selected and deleted
//   click HWND ID              a left click in the middle of the item
//   dblclick HWND ID ROW       a double click on line ROW of a list box
//   popup HWND ITEM            a right click on the frame's client, then ITEM of the
//                              pop-up menu that it opens
//   drag HWND DX DY            the frame dragged by its client with the first button,
//                              DX to the right and DY up
//   close HWND                 a close request, as a window manager's close button sends
//   raised HWND                how often the window was brought to the top of the z-order
//   active                     the hwnd of the active window, 0 when none
//   clipboard                  the clipboard's text, as a JSON string
//   boxes                      every message box asked for so far (all answered OK,
//                              unless RINGTRAK_TEST_BOXES_UNANSWERED=1 leaves them open)
//   shot HWND                  a PNG of the frame or dialog, in base64
//   screen                     a PNG of the whole screen, in base64
//   hold PATH                  creates the new file PATH, then keeps the GUI thread in
//                              this request, serving nothing, until the file is gone (at
//                              most five minutes): a long handler, as tests need one
// Replies are one line: "OK" with an optional result, or "ERR <reason>".
//
// The agent runs with the program's rights: it answers only connections of
// the program's own user, takes the socket path only when nothing is there
// or a socket of ours that nobody answers (the one a program leaves when it
// ends is taken so by the next), and writes no files but hold's new, empty
// mark, where its client (the same user) may write. Pictures go back to the
// client, which saves them where it may write (ringtrak-test-ctl shot HWND FILE).

#include "app/TestControl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool parseNumber(const std::string& text, ULONG& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end) {
        return false;
    }
    out = static_cast<ULONG>(value);
    return true;
}

struct Request {
    std::vector<std::string> words;
    // What follows the first `n` words, blanks included.
    std::string rest(size_t n) const {
        size_t pos = 0;
        for (size_t i = 0; i < n && pos != std::string::npos; ++i) {
            pos = line.find_first_not_of(' ', pos);
            pos = pos == std::string::npos ? pos : line.find(' ', pos);
        }
        return pos == std::string::npos ? std::string() : line.substr(pos + 1);
    }
    std::string line;
};

class Agent : public QObject {
public:
    explicit Agent(const TestControlSeam& seam) : QObject(qApp), seam(seam) {
        qApp->installEventFilter(this);
    }

    bool listen(const std::string& socketPath) {
        std::string why;
        if (!open(socketPath, why)) {
            std::fprintf(stderr, "ringtrak test agent: cannot listen at %s: %s\n",
                         socketPath.c_str(), why.c_str());
            return false;
        }
        auto* notifier = new QSocketNotifier(listenFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Agent::accept);
        return true;
    }

protected:
    // Raising a top-level widget sends it ZOrderChange; nothing else does.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            if (!raises.contains(object)) {
                connect(object, &QObject::destroyed, this,
                        [this](QObject* gone) { raises.remove(gone); });
            }
            ++raises[object];
        }
        return false;
    }

private:
    bool open(const std::string& socketPath, std::string& why) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof addr.sun_path) {
            why = "the path is too long";
            return false;
        }
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
        struct stat st;
        if (lstat(socketPath.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
                why = "something else is there (not a socket of ours); it is left alone";
                return false;
            }
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int rc =
                probe < 0 ? -1 : ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            int err = errno;
            if (probe >= 0) {
                close(probe);
            }
            if (rc == 0) {
                why = "another program answers there";
                return false;
            }
            if (err != ECONNREFUSED) {
                why = std::strerror(err);
                return false;
            }
            // Ours, and nobody answers: left by a run that ended without cleaning up.
            unlink(socketPath.c_str());
        } else if (errno != ENOENT) {
            why = std::strerror(errno);
            return false;
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        // Until the chmod, the peer check keeps other users out.
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        listenFd = fd;
        return true;
    }

    void accept() {
        int fd;
        while ((fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            // The channel drives the program as its user would: nobody else may.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != geteuid()) {
                close(fd);
                continue;
            }
            auto* socket = new QLocalSocket(this);
            if (!socket->setSocketDescriptor(fd)) {
                close(fd);
                delete socket;
                continue;
            }
            QPointer<QLocalSocket> guard(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
                if (!guard || !guard->canReadLine()) {
                    return;
                }
                QByteArray line = guard->readLine();
                // The request may open a modal loop that ends this socket's life.
                std::string reply = handle(line.trimmed().toStdString());
                if (guard) {
                    guard->write((reply + "\n").c_str());
                    guard->flush();
                    guard->disconnectFromServer();
                }
            });
        }
    }

    static std::string png(const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
            return {};
        }
        return bytes.toBase64().toStdString();
    }

    std::string handle(const std::string& line) {
        Request r;
        r.line = line;
        size_t pos = 0;
        while ((pos = line.find_first_not_of(' ', pos)) != std::string::npos) {
            size_t end = line.find(' ', pos);
            r.words.push_back(line.substr(pos, end - pos));
            pos = end;
        }
        if (r.words.empty()) {
            return "ERR empty request";
        }
        const std::string& cmd = r.words[0];
        if (cmd == "ping") {
            return "OK";
        }
        if (cmd == "clock" && r.words.size() == 2) {
            ULONG ms = 0;
            if (!parseNumber(r.words[1], ms)) {
                return "ERR clock: a number of milliseconds is needed";
            }
            seam.advanceClock(ms);
            return "OK";
        }
        if (cmd == "windows") {
            return "OK " + windows();
        }
        if (cmd == "active") {
            QWidget* w = QApplication::activeWindow();
            return "OK " + std::to_string(w ? seam.windowFromWidget(w) : 0);
        }
        if (cmd == "clipboard") {
            return "OK " + jsonString(QGuiApplication::clipboard()->text().toStdString());
        }
        if (cmd == "boxes") {
            std::string out = "[";
            for (const PmSeamMessageBox& box : seam.messageBoxes()) {
                out += out.size() > 1 ? "," : "";
                out += "{\"title\":" + jsonString(box.title) + ",\"text\":" + jsonString(box.text) +
                       ",\"style\":" + std::to_string(box.style) + "}";
            }
            return "OK " + out + "]";
        }
        if ((cmd == "screen" && r.words.size() > 1) || (cmd == "shot" && r.words.size() > 2)) {
            return "ERR " + cmd + " takes no file: the picture comes back, and the client saves it";
        }
        if (cmd == "hold" && r.words.size() >= 2) {
            // The mark says the window is held; the client is this user
            // (checked at accept), so it may write there itself.
            QFile mark(QString::fromLocal8Bit(r.rest(1)));
            if (!mark.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
                return "ERR the file could not be created";
            }
            mark.close();
            QElapsedTimer held;
            held.start();
            while (mark.exists() && held.elapsed() < 300000) {
                QThread::msleep(2);
            }
            return "OK";
        }
        if (cmd == "screen") {
            QScreen* screen = QGuiApplication::primaryScreen();
            std::string picture = screen ? png(screen->grabWindow(0).toImage()) : std::string();
            return picture.empty() ? "ERR the screen could not be taken" : "OK " + picture;
        }

        ULONG hwnd = 0, id = 0;
        if (cmd == "pick" && r.words.size() >= 2 && parseNumber(r.words[1], id)) {
            return seam.pickMenuItem(id) ? "OK" : "ERR the open menu has no item " + r.words[1];
        }
        if (r.words.size() < 2 || !parseNumber(r.words[1], hwnd)) {
            return "ERR " + cmd + ": a window handle is needed";
        }
        // These name an item of the window as their second argument.
        static const char* const itemCommands[] = {"text",       "tooltip", "items", "checked",
                                                   "presparams", "type",    "key",   "clear",
                                                   "click",      "dblclick"};
        bool takesItem = false;
        for (const char* c : itemCommands) {
            takesItem = takesItem || cmd == c;
        }
        bool hasId = takesItem && r.words.size() >= 3 && parseNumber(r.words[2], id);
        HWND target = hasId && id ? seam.windowFromId(hwnd, id) : hwnd;
        if (!target) {
            return "ERR window " + r.words[1] + " has no item " + r.words[2];
        }
        QWidget* widget = seam.widget(target);

        if (cmd == "text") {
            char buf[4096];
            LONG n = seam.queryWindowText(target, sizeof buf, buf);
            return "OK " + jsonString(std::string(buf, n > 0 ? size_t(n) : 0));
        }
        if (cmd == "tooltip") {
            return "OK " + jsonString(widget ? widget->toolTip().toStdString() : std::string());
        }
        if (cmd == "items") {
            std::string out = "[";
            LONG count = LONG(seam.sendMsg(target, LM_QUERYITEMCOUNT, 0, 0));
            for (LONG i = 0; i < count; ++i) {
                char buf[1024];
                MRESULT n = seam.sendMsg(target, LM_QUERYITEMTEXT,
                                         MPFROM2SHORT(USHORT(i), USHORT(sizeof buf)), MPFROMP(buf));
                out += (i ? "," : "") + jsonString(std::string(buf, size_t(n)));
            }
            return "OK " + out + "]";
        }
        if (cmd == "checked") {
            return "OK " + std::to_string(seam.sendMsg(target, BM_QUERYCHECK, 0, 0) ? 1 : 0);
        }
        if (cmd == "presparams") {
            char font[128] = {};
            LONG foreground = 0, background = 0;
            ULONG found = 0;
            seam.queryPresParam(target, PP_FONTNAMESIZE, 0, &found, sizeof font - 1, font,
                                QPF_NOINHERIT);
            BOOL hasForeground = seam.queryPresParam(target, PP_FOREGROUNDCOLOR, 0, &found,
                                                     sizeof foreground, &foreground, QPF_NOINHERIT);
            BOOL hasBackground = seam.queryPresParam(target, PP_BACKGROUNDCOLOR, 0, &found,
                                                     sizeof background, &background, QPF_NOINHERIT);
            return "OK {\"font\":" + jsonString(font) +
                   ",\"foreground\":" + (hasForeground ? std::to_string(foreground) : "null") +
                   ",\"background\":" + (hasBackground ? std::to_string(background) : "null") + "}";
        }
        if (cmd == "raised") {
            return "OK " + std::to_string(widget ? raises.value(widget) : 0);
        }
        if (cmd == "shot") {
            std::string picture;
            if (!seam.shotPng(hwnd, picture)) {
                return "ERR the window could not be taken";
            }
            return "OK " +
                   QByteArray(picture.data(), qsizetype(picture.size())).toBase64().toStdString();
        }
        if (!widget) {
            return "ERR window " + std::to_string(target) + " has nothing on screen";
        }
        if (cmd == "type" && hasId) {
            widget->setFocus();
            QTest::keyClicks(widget, QString::fromLatin1(r.rest(3).c_str()));
            return "OK";
        }
        if (cmd == "key" && hasId && r.words.size() >= 4) {
            std::string name = r.words[3];
            Qt::KeyboardModifiers modifiers;
            if (name.rfind("Shift+", 0) == 0) {
                modifiers = Qt::ShiftModifier;
                name = name.substr(6);
            }
            Qt::Key key = keyNamed(name);
            if (key == Qt::Key_unknown) {
                return "ERR unknown key " + r.words[3];
            }
            QTest::keyClick(widget, key, modifiers);
            return "OK";
        }
        if (cmd == "clear" && hasId) {
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_End);
            QTest::keyClick(widget, Qt::Key_Home, Qt::ShiftModifier);
            QTest::keyClick(widget, Qt::Key_Delete);
            return "OK";
        }
        if (cmd == "click" && hasId) {
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            return "OK";
        }
        if (cmd == "dblclick" && hasId && r.words.size() >= 4) {
            return doubleClick(widget, r.words[3]);
        }
        if (cmd == "popup" && r.words.size() >= 3 && parseNumber(r.words[2], id)) {
            QWidget* client = seam.widget(seam.windowFromId(hwnd, FID_CLIENT));
            if (!client) {
                return "ERR window " + r.words[1] + " has no client";
            }
            if (!seam.pickMenuItem(id)) {
                return "ERR the open menu has no item " + r.words[2];
            }
            QTest::mouseClick(client, Qt::RightButton, {}, client->rect().center());
            return "OK";
        }
        if (cmd == "drag" && r.words.size() >= 4) {
            QWidget* client = seam.widget(seam.windowFromId(hwnd, FID_CLIENT));
            long dx = std::strtol(r.words[2].c_str(), nullptr, 10);
            long dy = std::strtol(r.words[3].c_str(), nullptr, 10);
            if (!client) {
                return "ERR window " + r.words[1] + " has no client";
            }
            seam.trackRect(LONG(dx), LONG(dy), TRUE);
            QTest::mousePress(client, Qt::LeftButton, {}, client->rect().center());
            QTest::mouseRelease(client, Qt::LeftButton, {}, client->rect().center());
            return "OK";
        }
        if (cmd == "close") {
            widget->close();
            return "OK";
        }
        return "ERR unknown or incomplete request: " + line;
    }

    std::string windows() {
        std::string out = "[";
        for (QWidget* w : QApplication::topLevelWidgets()) {
            HWND hwnd = seam.windowFromWidget(w);
            if (!hwnd) {
                // A window of the layer's own, such as the help window.
                if (w->isWindow() && !w->windowTitle().isEmpty()) {
                    out += out.size() > 1 ? "," : "";
                    out += "{\"hwnd\":0,\"title\":" + jsonString(w->windowTitle().toStdString()) +
                           ",\"visible\":" + (w->isVisible() ? "true" : "false") + "}";
                }
                continue;
            }
            char title[512];
            LONG n = seam.queryWindowText(hwnd, sizeof title, title);
            SWP swp{};
            seam.queryWindowPos(hwnd, &swp);
            out += out.size() > 1 ? "," : "";
            out += "{\"hwnd\":" + std::to_string(hwnd) +
                   ",\"title\":" + jsonString(std::string(title, n > 0 ? size_t(n) : 0)) +
                   ",\"visible\":" + (seam.isWindowVisible(hwnd) ? "true" : "false") +
                   ",\"x\":" + std::to_string(swp.x) + ",\"y\":" + std::to_string(swp.y) +
                   ",\"cx\":" + std::to_string(swp.cx) + ",\"cy\":" + std::to_string(swp.cy) + "}";
        }
        return out + "]";
    }

    std::string doubleClick(QWidget* widget, const std::string& rowText) {
        ULONG row = 0;
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || !parseNumber(rowText, row)) {
            return "ERR dblclick needs a list box and a line number";
        }
        QModelIndex index = view->model()->index(int(row), 0);
        if (!index.isValid()) {
            return "ERR the list has no line " + rowText;
        }
        view->scrollTo(index);
        QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        return "OK";
    }

    static Qt::Key keyNamed(const std::string& name) {
        static const struct {
            const char* name;
            Qt::Key key;
        } keys[] = {{"Enter", Qt::Key_Return},  {"Escape", Qt::Key_Escape},
                    {"Tab", Qt::Key_Tab},       {"Backspace", Qt::Key_Backspace},
                    {"Delete", Qt::Key_Delete}, {"Home", Qt::Key_Home},
                    {"End", Qt::Key_End},       {"Up", Qt::Key_Up},
                    {"Down", Qt::Key_Down},     {"Space", Qt::Key_Space},
                    {"F1", Qt::Key_F1},         {"F10", Qt::Key_F10},
                    {"Menu", Qt::Key_Menu}};
        for (const auto& k : keys) {
            if (name == k.name) {
                return k.key;
            }
        }
        return Qt::Key_unknown;
    }

    const TestControlSeam seam;
    // Open for the program's life: the agent lives as long as the application.
    int listenFd = -1;
    QHash<QObject*, int> raises;
};

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL
ringTrakTestControlStart(const TestControlSeam* seam, const char* socketPath) {
    if (!seam || seam->version != TestControlSeam::VERSION || !qApp) {
        std::fprintf(stderr, "ringtrak test agent: the program offers another test seam\n");
        return FALSE;
    }
    // No person answers message boxes here: every box is answered OK and
    // recorded, unless the test plays a user who is away.
    const char* away = std::getenv("RINGTRAK_TEST_BOXES_UNANSWERED");
    if (!away || std::strcmp(away, "1") != 0) {
        seam->answerMessageBoxes(std::vector<ULONG>(100000, MBID_OK));
    }
    auto* agent = new Agent(*seam);
    if (!agent->listen(socketPath)) {
        delete agent;
        return FALSE;
    }
    return TRUE;
}
