// Where the program's files are: the runtime folder (image/, Lang/, Sound/, Pasport/) and the
// folder of options.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The folders that may hold the runtime files, in search order: the current directory (the
// portable layout), the program's own folder, the build tree's runtime folder beside it
// (<program folder>/../runtime), and the installed data folder (<program folder>/../share/vemra).
// Folders are given and returned without a trailing '/'.
std::vector<std::string> RuntimeFolderCandidates(const std::string& currentDir,
                                                 const std::string& programDir);

// A runtime folder holds the folders image/ and Lang/.
bool IsRuntimeFolder(const std::string& folder);

struct FileLocations {
    std::string runtimeFolder;  // the first candidate that is a runtime folder
    std::string settingsFolder; // where options.ini is
    bool portable = false;      // the runtime folder is the current directory
};

// The runtime folder and the settings folder. options.ini stays beside the runtime files when the
// current directory is the runtime folder (and not the installed data folder, which is never
// written); otherwise it lives in configFolder (the user's
// configuration folder of the tool), or in the current directory when that is unknown (empty).
// Nothing when no candidate is a runtime folder.
std::optional<FileLocations> LocateFiles(const std::string& currentDir,
                                         const std::string& programDir,
                                         const std::string& configFolder);

// The one message for a start without runtime files: it names every folder searched.
std::string NoRuntimeFolderMessage(const std::vector<std::string>& searched);

// The folder of the running program file (from /proc/self/exe), empty when unknown.
std::string ProgramFolder();

// The runtime folder every open of a runtime file goes through. Until set it is the current
// directory, and paths stay relative to it.
void SetRuntimeFolder(const std::string& folder);
// relative ("image/btActive.jpg") inside the runtime folder.
std::string RuntimePath(std::string_view relative);

// The folder options.ini is in; the current directory until set.
void SetSettingsFolder(const std::string& folder);
std::string SettingsFolder();

} // namespace core
