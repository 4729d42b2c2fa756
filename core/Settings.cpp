// Storage of the settings copies and the start-up load of options.ini.
#include "core/Settings.h"

#include <memory>
#include <unistd.h>
#include <vector>

// Reads the stored settings at start-up into global copies, or writes a first set when there is no
// file. The table of keys drives both paths, and its order fixes which slot of the value array
// ends up in which copy. CreateSettingsFiles has to run before iniFile or optionsIniFile is used,
// as both start out null.
int langType = 0;
bool searchType = false;
int comNumber = 0;
int logicNumber = 0;
bool doNotAsk = false;
std::atomic<int> speedType{0};
int soundOn = 0;
bool soundChoice = false;

TIniFile* iniFile = nullptr;
TIniFile* optionsIniFile = nullptr;

// Assign picks values by position, so a reordered or added row needs the same change there and in
// the arrays of 7. Rows without limits accept any int.
const std::array<SettingKey, 7> settingKeys{{
    {"Lang", "Type", 1, 1},
    {"Search", "Type", 0, 0},
    {"COM", "Number", 0, 0, 1, kHighestComNumber},
    {"Address", "Number", 0, 0},
    {"DoNotAsk", "Type", 0, 0},
    {"Speed", "Type", 0, 0, 0, kHighestSpeedCode},
    {"Sound", "Type", 0, 0},
}};

std::string SettingsFilePath(const std::string& folder) {
    return folder + "/options.ini";
}

std::string CurrentDirectory() {
    // With a null buffer getcwd allocates the result itself, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string(".");
}

void CreateSettingsFiles(const std::string& folder) {
    // Earlier handles may still be held by whoever took them, so none is ever destroyed; a
    // handle is just a path, and the program creates one pair.
    static std::vector<std::unique_ptr<TIniFile>> handles;
    // The vector may move its unique_ptrs when it grows, but the handles themselves stay put, so
    // the raw pointers remain valid.
    handles.push_back(std::make_unique<TIniFile>(SettingsFilePath(folder)));
    iniFile = handles.back().get();
    handles.push_back(std::make_unique<TIniFile>(SettingsFilePath(folder)));
    optionsIniFile = handles.back().get();
}

namespace {

void Assign(int values[7]) {
    langType = values[0];
    searchType = values[1] != 0;
    comNumber = values[2];
    logicNumber = values[3];
    doNotAsk = values[4] != 0;
    speedType.store(values[5]);
    soundOn = values[6];
    soundChoice = values[6] != 0;
}

} // namespace

void LoadSettings(TIniFile& file) {
    int values[7];
    if (file.Exists()) {
        for (size_t i = 0; i < settingKeys.size(); ++i) {
            const SettingKey& k = settingKeys[i];
            const int v = file.ReadInteger(k.section, k.key, k.readDefault);
            // A stored COM number of 250 is above 100 and gives 0; a speed code of 4 is still
            // accepted.
            values[i] = v >= k.lowest && v <= k.highest ? v : k.readDefault;
        }
    } else {
        for (size_t i = 0; i < settingKeys.size(); ++i) {
            file.WriteInteger(settingKeys[i].section, settingKeys[i].key,
                              settingKeys[i].firstRunValue);
            values[i] = settingKeys[i].firstRunValue;
        }
    }
    Assign(values);
}
