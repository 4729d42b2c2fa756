// Fuzz target: arbitrary bytes as options.ini, read and written through the settings file class.
#include "FuzzCheck.h"

#include "core/Settings.h"
#include "framework/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using core::SettingKey;
using core::settingKeys;
using core::SettingsFilePath;

using namespace framework;

namespace {

std::string folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = FuzzScratchFolder("vemra-fuzz-ini");
    std::atexit(RemoveFolder);
    // Thousands of throw-away files a second: waiting for the disk would be all the run did.
    SetIniFileSync(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = SettingsFilePath(folder);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TIniFile ini(path);
    core::SettingsStore store;
    store.LoadSettings(ini);
    if (size > kMaxIniFileBytes / 4) {
        // Too large to be read, or too close to the limit for every write to fit: the file is
        // only read, and never overwritten.
        for (const SettingKey& k : settingKeys)
            if (size > kMaxIniFileBytes) Check(!ini.WriteInteger(k.section, k.key, 1));
        return 0;
    }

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
    store.LoadSettings(other);
    Check(store.LangType() == value);
    return 0;
}
