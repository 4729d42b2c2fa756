// The search for the runtime folder and the choice of the settings folder.
#include "core/Locations.h"

#include "core/Settings.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace core {

namespace fs = std::filesystem;

namespace {

// Finds the folder with the runtime files, decides where the settings go, and builds paths from
// both choices. LocateFiles only computes its answer; the setters have to be called with it before
// RuntimePath and SettingsFolder reflect it. The two strings here hold that choice for the whole
// process and have no lock.
std::string runtimePrefix;  // "" or the runtime folder with a trailing '/'
std::string settingsFolder; // "" means the current directory

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    return fs::is_directory(path, ec);
}

// "a/b/../c" becomes "a/c", so messages and file names read plainly; links are left alone.
std::string Tidy(const fs::path& path) {
    // Works on the text alone: "/opt/x/bin/../runtime" becomes "/opt/x/runtime". The size test
    // below keeps the root "/" from being stripped to nothing.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::vector<std::string> RuntimeFolderCandidates(const std::string& currentDir,
                                                 const std::string& programDir) {
    // LocateFiles depends on these positions: the current directory is first, and the installed
    // data folder is last whenever programDir is known.
    std::vector<std::string> folders{Tidy(currentDir)};
    if (!programDir.empty()) {
        const fs::path program(programDir);
        for (const fs::path& p :
             {program, program / ".." / "runtime", program / ".." / "share" / "vemra"})
            folders.push_back(Tidy(p));
    }
    return folders;
}

bool IsRuntimeFolder(const std::string& folder) {
    return IsFolder(fs::path(folder) / "image") && IsFolder(fs::path(folder) / "Lang");
}

std::optional<FileLocations> LocateFiles(const std::string& currentDir,
                                         const std::string& programDir,
                                         const std::string& configFolder) {
    const std::vector<std::string> candidates = RuntimeFolderCandidates(currentDir, programDir);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!IsRuntimeFolder(candidates[i])) continue;
        // equivalent compares the folders on disk, so a current directory reached through a link
        // is still recognised as the installed one. If the comparison fails it yields false, and
        // the first candidate counts as portable.
        FileLocations where;
        where.runtimeFolder = candidates[i];
        // The installed data folder stays read-only even when started from inside it.
        std::error_code ec;
        where.portable = i == 0 && !(candidates.size() > 1 &&
                                     fs::equivalent(candidates[i], candidates.back(), ec));
        where.settingsFolder =
            where.portable || configFolder.empty() ? Tidy(currentDir) : Tidy(configFolder);
        return where;
    }
    return std::nullopt;
}

std::string NoRuntimeFolderMessage(const std::vector<std::string>& searched) {
    std::string text = "The program's files (the folders image and Lang, with Sound and Pasport) "
                       "were not found. Searched:";
    for (const std::string& folder : searched)
        text += "\n  " + folder;
    return text;
}

std::string ProgramFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // An empty result makes RuntimeFolderCandidates offer the current directory alone.
    return ec ? std::string() : self.parent_path().string();
}

void SetRuntimeFolder(const std::string& folder) {
    // An empty folder must stay empty: adding the slash would turn "image/x" into the absolute
    // "/image/x".
    runtimePrefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string RuntimePath(std::string_view relative) {
    return runtimePrefix + std::string(relative);
}

void SetSettingsFolder(const std::string& folder) {
    settingsFolder = folder;
}

std::string SettingsFolder() {
    // While unset, the current directory is looked up again at each call.
    return settingsFolder.empty() ? CurrentDirectory() : settingsFolder;
}

} // namespace core
