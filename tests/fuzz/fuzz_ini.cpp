// Fuzz target: arbitrary bytes as options.ini, read and written through the settings file class.
#include "core/Settings.h"
#include "framework/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vemra-fuzz-ini-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = SettingsFilePath(folder);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TIniFile ini(path);
    LoadSettings(ini);

    // Whatever the file held, a written key reads back as written.
    int value = size > 0 ? int(data[0]) - 128 : 0;
    for (size_t i = 0; i < settingKeys.size(); ++i) {
        const SettingKey& k = settingKeys[i];
        int v = value + int(i);
        Check(ini.WriteInteger(k.section, k.key, v));
        Check(ini.ReadInteger(k.section, k.key, 12345) == v);
    }
    // A second handle sees the same file, and the earlier keys survive the later writes.
    TIniFile other(path);
    for (size_t i = 0; i < settingKeys.size(); ++i)
        Check(other.ReadInteger(settingKeys[i].section, settingKeys[i].key, 12345) ==
              value + int(i));
    LoadSettings(other);
    Check(langType == value);
    return 0;
}
