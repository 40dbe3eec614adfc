#include "settings/LineChoice.h"

#include "lib/base/OString.h"
#include "lib/profile/OProfile.h"
#include "platform/dos/OsTypes.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* KEYWORDS[] = {"simulated", "capi20", "router", "module", "sip"};

bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string text(OProfile& profile, const char* key) {
    OString value;
    if (!profile.queryText(LineChoice::APP, key, value) || !value.getText()) {
        return {};
    }
    return value.getText();
}

// A value within one KEY=VALUE line: no line end may split it.
bool isOneLine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

std::string msnKey(int slot) {
    return "MSN" + std::to_string(slot);
}

} // namespace

std::string LineChoice::loadFailure(const std::string& module, long errorCode,
                                    const std::string& text) {
    std::string why;
    switch (errorCode) {
    case long(ERROR_MOD_NOT_FOUND):
        why = "no such file";
        break;
    case long(ERROR_BAD_EXE_FORMAT):
        why = "the system cannot load it (not a module, or a library it needs is missing)";
        break;
    case long(ERROR_PROC_NOT_FOUND):
        why = "it is no CAPI driver module (an entry point is missing)";
        break;
    default:
        why = text;
        break;
    }
    return "ERROR: cannot load " + module + ": " + why;
}

const char* LineChoice::keyword(Kind kind) {
    return KEYWORDS[kind];
}

LineChoice LineChoice::read(OProfile& profile) {
    LineChoice choice;
    const std::string driver = text(profile, "DRIVER");
    for (int k = SIMULATED; k <= SIP; ++k) {
        if (driver == KEYWORDS[k]) {
            choice.kind = static_cast<Kind>(k);
        }
    }
    choice.host = text(profile, "HOST");
    if (std::string port = text(profile, "PORT"); !port.empty()) {
        choice.port = port;
    }
    choice.controller = text(profile, "CONTROLLER");
    choice.modulePath = text(profile, "MODULE");
    choice.sipUser = text(profile, "SIP_USER");
    choice.sipPassword = text(profile, "SIP_PASSWORD");
    for (int i = 0; i < MSN_COUNT; ++i) {
        choice.msn[i] = text(profile, msnKey(i).c_str());
    }
    return choice;
}

bool LineChoice::write(OProfile& profile) const {
    auto put = [&profile](const char* key, const std::string& value) {
        if (value.empty()) {
            // Deleting what is not there is no failure.
            (void)profile.deleteKey(APP, key);
            return true;
        }
        return profile.writeData(APP, key, value.data(), static_cast<ULONG>(value.size())) != 0;
    };
    bool ok = put("DRIVER", keyword(kind));
    ok = put("HOST", host) && ok;
    ok = put("PORT", port) && ok;
    ok = put("CONTROLLER", controller) && ok;
    ok = put("MODULE", modulePath) && ok;
    ok = put("SIP_USER", sipUser) && ok;
    ok = put("SIP_PASSWORD", sipPassword) && ok;
    for (int i = 0; i < MSN_COUNT; ++i) {
        ok = put(msnKey(i).c_str(), msn[i]) && ok;
    }
    return ok;
}

std::string LineChoice::driverSettings() const {
    std::string out;
    auto add = [&out](const char* key, const std::string& value) {
        if (!value.empty() && isOneLine(value)) {
            out += key;
            out += '=';
            out += value;
            out += '\n';
        }
    };
    add("RINGTRAK_CALLMONITOR_HOST", host);
    add("RINGTRAK_CALLMONITOR_PORT", port);
    add("RINGTRAK_CAPI20_CONTROLLER", controller);
    if (kind == SIP) {
        // The Port field counts once changed from the router's; a port
        // written after the host wins.
        const bool ownPort =
            !port.empty() && port != DEFAULT_PORT && host.find(':') == std::string::npos;
        add("RINGTRAK_SIP_REGISTRAR", ownPort ? host + ":" + port : host);
        add("RINGTRAK_SIP_USER", sipUser);
        add("RINGTRAK_SIP_PASSWORD", sipPassword);
    }
    std::string map;
    for (int i = 0; i < MSN_COUNT; ++i) {
        // A number with a comma or '=' would read as two entries.
        if (!msn[i].empty() && msn[i].find_first_of(",=") == std::string::npos) {
            map += (map.empty() ? "" : ",") + std::to_string(i) + "=" + msn[i];
        }
    }
    add("RINGTRAK_MSN_MAP", map);
    return out;
}

std::string LineChoice::moduleName(const std::string& programPath, const char* libPath) const {
    std::string_view dirs = libPath ? libPath : "";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.empty() && isFile(dir + "/CAPI.so")) {
            return "CAPI";
        }
    }
    switch (kind) {
    case SIMULATED:
        return "CAPI";
    case MODULE:
        return modulePath;
    case CAPI20:
    case ROUTER:
    case SIP:
        break;
    }
    const std::string folder = kind == CAPI20 ? "capi20" : kind == SIP ? "sip" : "callmonitor";
    const std::string programDir = folderOf(programPath);
    const std::string beside = programDir + "/drivers/" + folder + "/CAPI.so";
    // bin/ringtrak → lib/ringtrak/drivers/...
    const std::string installed =
        folderOf(programDir) + "/lib/ringtrak/drivers/" + folder + "/CAPI.so";
    return isFile(beside) || !isFile(installed) ? beside : installed;
}
