/*
 * Works out from the program's path where the settings, data and help files are. The constructor
 * first looks for an .INI file beside the program; if there is one, no desktop folder is asked
 * for, otherwise the config and data folders come from DskQueryPlace. dataFile and instanceKey
 * only read what the constructor has set.
 */
#include "settings/FilePlaces.h"

#include "platform/desktop/Desktop.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* FOLDER = "ringtrak";

// With the error code passed in, a path that cannot be examined counts as no file instead of
// throwing.
bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string fileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string withExtension(const char* programPath, const char* extension) {
    OString name(programPath);
    name.replaceExtension(extension);
    return name.getText() ? name.getText() : "";
}

} // namespace

FilePlaces::FilePlaces(const char* programPath) {
    const std::string program = programPath ? programPath : "";
    const std::string beside = withExtension(program.c_str(), ".INI");
    const std::string helpBeside = withExtension(program.c_str(), ".HLP");

    portable = isFile(beside);
    if (portable) {
        settings = beside.c_str();
    } else {
        char dir[1024];
        if (DskQueryPlace(DSK_PLACE_CONFIG, FOLDER, sizeof dir, dir) == NO_ERROR) {
            settings = (std::string(dir) + "/" + fileName(beside)).c_str();
        } else {
            trouble = "no folder for the settings (is HOME set?); they are not kept";
        }
        if (DskQueryPlace(DSK_PLACE_DATA, FOLDER, sizeof dir, dir) == NO_ERROR) {
            dataFolder = dir;
        } else if (!trouble.length()) {
            // Set only when no trouble is noted yet, so a missing settings folder keeps its
            // message.
            trouble =
                "no folder for the phone book and log (is HOME set?); using the current folder";
        }
    }

    if (isFile(helpBeside)) {
        help = helpBeside.c_str();
    } else {
        // bin/ringtrak → share/ringtrak/ringtrak.HLP
        const std::string prefix = folderOf(folderOf(program));
        // For /usr/bin/ringtrak the prefix is /usr. If the help file is not there either, the name
        // beside the program is kept.
        const std::string installed = prefix + "/share/" + FOLDER + "/" + fileName(helpBeside);
        help = (isFile(installed) ? installed : helpBeside).c_str();
    }
}

OString FilePlaces::dataFile(const char* name) const {
    if (!name || !*name || name[0] == '/' || portable || !dataFolder.length())
        return OString(name ? name : "");
    OString full(dataFolder);
    full.append("/");
    full.append(name);
    return full;
}

OString FilePlaces::instanceKey() const {
    // FNV-1a of the settings file's name: short, and safe in a file name.
    unsigned long long hash = 14695981039346656037ull;
    // Without a settings file the loop does not run, so all such starts share one key.
    for (const char* p = settings.getText() ? settings.getText() : ""; *p; ++p) {
        // Without the cast, a byte above 127 could be a negative char and would change the upper
        // bits of the hash too.
        hash ^= static_cast<unsigned char>(*p);
        hash *= 1099511628211ull;
    }
    // The text takes 9 characters, 16 hex digits and the zero byte: 26 in all.
    char key[40];
    std::snprintf(key, sizeof key, "ringtrak-%016llx", hash);
    return OString(key);
}
