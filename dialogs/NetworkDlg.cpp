#include "dialogs/NetworkDlg.h"

#include "lib/profile/OProfile.h"
#include "platform/pm/Pm.h"
#include "resources/ResourceIds.h"
#include "settings/NetworkSettings.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace ResourceIds;

NetworkDlg::NetworkDlg(DialogHost* mainWindow)
    : SelfOwnedDialog(HWND_DESKTOP, HWND_DESKTOP, DLG_NETWORK), mainWindow(mainWindow) {
    // The helpers below reach their controls through hwnd, so they come after load(); show() comes
    // last, once the fields are filled.
    load();
    center(0);
    const PublishSettings settings =
        NetworkSettings::read(mainWindow ? mainWindow->profile() : nullptr);
    showCheck(NET_PUBLISH, settings.enabled);
    showField(NET_HOST, settings.host);
    showField(NET_PORT, std::to_string(settings.port));
    showField(NET_CLIENT, settings.clientId);
    showField(NET_PREFIX, settings.prefix);
    showField(NET_USER, settings.user);
    showField(NET_PASSWORD, settings.password);
    showCheck(NET_TLS, settings.tls);
    showField(NET_CA, settings.caFile);
    showField(NET_CERT, settings.certFile);
    showField(NET_KEY, settings.keyFile);
    showCheck(NET_DISCOVERY, settings.discovery);
    show();
}

NetworkDlg::~NetworkDlg() = default;

std::string NetworkDlg::fieldText(ULONG id) {
    // One byte beyond the field's limit leaves room for the terminator, and the zero fill gives an
    // empty string if the query writes nothing.
    std::vector<char> text(TEXT_LIMIT + 1, '\0');
    WinQueryDlgItemText(hwnd, id, LONG(text.size()), text.data());
    return text.data();
}

void NetworkDlg::showField(ULONG id, const std::string& text) {
    // The limit goes first: an entry field starts with a short one of its own, which would cut a
    // long path.
    WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(TEXT_LIMIT), 0);
    WinSetDlgItemText(hwnd, id, text.c_str());
}

void NetworkDlg::showCheck(ULONG id, bool on) {
    WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), 0);
}

bool NetworkDlg::checked(ULONG id) {
    return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, 0, 0)) != 0;
}

void NetworkDlg::apply() {
    OProfile* profile = mainWindow ? mainWindow->profile() : nullptr;
    // What the dialog does not show (the discovery prefix) stays as stored.
    PublishSettings settings = NetworkSettings::read(profile);
    settings.enabled = checked(NET_PUBLISH);
    settings.host = fieldText(NET_HOST);
    const std::string port = fieldText(NET_PORT);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    // Only a text that is a number to its end counts: "8883" gives 8883, while "", "88x" and
    // "70000" give the default port.
    settings.port = !port.empty() && *end == '\0' && number >= 1 && number <= 65535
                        ? int(number)
                        : PublishSettings().port;
    settings.clientId = fieldText(NET_CLIENT);
    settings.prefix = fieldText(NET_PREFIX);
    settings.user = fieldText(NET_USER);
    settings.password = fieldText(NET_PASSWORD);
    settings.tls = checked(NET_TLS);
    settings.caFile = fieldText(NET_CA);
    settings.certFile = fieldText(NET_CERT);
    settings.keyFile = fieldText(NET_KEY);
    settings.discovery = checked(NET_DISCOVERY);
    NetworkSettings::store(profile, settings);
}

MRESULT NetworkDlg::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case BTN_OK:
            hide();
            apply();
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        case BTN_CANCEL:
            hide();
            WinSendMsg(hwnd, WM_CLOSE, 0, 0);
            return 1;
        case NET_HELP:
            showHelpPanel(mainWindow, PANEL_NETWORK);
            return 1;
        default:
            return 1;
        }
    case WM_HELP:
        showHelpPanel(mainWindow, PANEL_NETWORK);
        return 1;
    case WM_INITDLG:
        return 1;
    default:
        return SelfOwnedDialog::handleMessage(msg, mp1, mp2);
    }
}
