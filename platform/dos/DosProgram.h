#pragma once
// Where the program file lives, and path helpers shared by the module and
// message searches; the desktop layer and the call path find the helper
// programs they start through dosFindCompanion.

#include <string>
#include <vector>

// /proc/self/exe resolved; empty when the system cannot tell.
const std::string& dosProgramPath();
// Its directory, without a trailing '/'.
const std::string& dosProgramDirectory();
// The folder an installed program keeps its companions in, beside its bin/
// folder: "<dir>/../lib/<name>" for kind "lib", "<dir>/../share/<name>" for
// "share", where name is the program file's name. Empty when the program's
// place is unknown; the folder need not exist.
std::string dosInstalledDirectory(const char* kind);
// The non-empty entries of a colon-separated list held in an environment
// variable.
std::vector<std::string> dosPathList(const char* variable);
// True for an existing regular file (symbolic links followed).
bool dosIsFile(const std::string& path);
// A helper program that comes with this one: the first executable file of
// that name in the LIBPATH directories, the program's directory and the
// installed module folder (dosInstalledDirectory("lib")); empty when none.
std::string dosFindCompanion(const char* name);
