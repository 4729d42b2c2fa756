// The journal's default place.
#include "journal/Journal.h"

#include <cstdlib>

namespace journal {

// Builds the path without touching the disk: a relative or empty XDG_DATA_HOME is passed over for
// HOME, and an unset or empty HOME gives way to the current directory.
std::filesystem::path DefaultPath(bool portable, const std::filesystem::path& settingsFolder) {
    if (portable) return settingsFolder / "journal.sqlite";
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return base / "vemra" / "journal.sqlite";
}

} // namespace journal
