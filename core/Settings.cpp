// Storage of the settings copies and the start-up load of options.ini.
#include "core/Settings.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace core {

using namespace framework;

// options.ini becomes an array of seven ints by a walk over this table, and LoadSettings then
// copies the array into the store's fields by position. The order of the rows is therefore fixed:
// values[2] is the COM number because COM is the third row, and a row moved here would end up in
// another field. CreateSettingsFiles has to run before LoadSettings, since it gives the handles
// their path.
const std::array<SettingKey, 7> settingKeys{{
    {"Lang", "Type", 1, 1},
    {"Search", "Type", 0, 0},
    {"COM", "Number", 0, 0, 1, kHighestComNumber},
    {"Address", "Number", 0, 0},
    {"DoNotAsk", "Type", 0, 0},
    {"Speed", "Type", 0, 0, 0, kHighestSpeedCode},
    {"Sound", "Type", 0, 0},
}};

int LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first of them that is set decides, as for the C library's messages.
    const char* locale = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
    const std::string name = locale ? locale : "";
    // Only the start of the name is compared, so "de_AT.UTF-8" gives 2, while "C" or an empty name
    // ends at 1.
    if (name.rfind("de", 0) == 0) return 2;
    if (name.rfind("fr", 0) == 0) return 3;
    return 1;
}

std::string SettingsFilePath(const std::string& folder) {
    return folder + "/options.ini";
}

std::string CurrentDirectory() {
    // With a null buffer getcwd allocates the result by malloc, so it has to be released by free
    // and not by delete.
    std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string(".");
}

void SettingsStore::CreateSettingsFiles(const std::string& folder) {
    iniFile_ = TIniFile(SettingsFilePath(folder));
    optionsIniFile_ = TIniFile(SettingsFilePath(folder));
}

void SettingsStore::LoadSettings(TIniFile& file) {
    std::array<int, 7> values{};
    if (file.Exists()) {
        for (size_t i = 0; i < settingKeys.size(); ++i) {
            const SettingKey& k = settingKeys[i];
            const int v = file.ReadInteger(k.section, k.key, k.readDefault);
            // A stored Speed of 7 lies above 4 and becomes 0; a COM number of 0 lies below 1 and
            // becomes 0 as well, its read default.
            values[i] = v >= k.lowest && v <= k.highest ? v : k.readDefault;
        }
    } else {
        for (size_t i = 0; i < settingKeys.size(); ++i)
            values[i] = settingKeys[i].firstRunValue;
        // The first start speaks the user's language where there is a file for it.
        values[0] = LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                     std::getenv("LANG"));
        // Runs after the language was put in, so the file gets the locale's code and not the
        // table's 1.
        for (size_t i = 0; i < settingKeys.size(); ++i)
            file.WriteInteger(settingKeys[i].section, settingKeys[i].key, values[i]);
    }
    langType_ = values[0];
    searchType_ = values[1] != 0;
    comNumber_ = values[2];
    logicNumber_ = values[3];
    doNotAsk_ = values[4] != 0;
    speedType_ = values[5];
    soundOn_ = values[6];
    soundChoice_ = values[6] != 0;
}

} // namespace core
