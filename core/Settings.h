// The seven user settings kept in options.ini, their in-memory copies and the start-up load.
#pragma once

#include "framework/IniFile.h"

#include <array>
#include <climits>
#include <string>

namespace core {

constexpr int kHighestComNumber = 100;
constexpr int kHighestSpeedCode = 4;

// One stored setting: where it lives, what a read falls back to, what a first run writes, and
// the values that mean something. A stored value outside lowest..highest counts as not set and
// gives the read default, so a hand-edited file cannot put an unknown code on the bus.
struct SettingKey {
    const char* section;
    const char* key;
    int readDefault;
    int firstRunValue;
    int lowest = INT_MIN;
    int highest = INT_MAX;
};
// In load order: [Lang] Type, [Search] Type, [COM] Number, [Address] Number, [DoNotAsk] Type,
// [Speed] Type, [Sound] Type.
extern const std::array<SettingKey, 7> settingKeys;

// The language code a first start takes from the locale variables (LC_ALL, LC_MESSAGES, LANG;
// null or empty ones skipped): 2 for German, 3 for French, 1 (English) for every other.
int LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// folder + "/options.ini".
std::string SettingsFilePath(const std::string& folder);
// The process's current directory, or "." when it cannot be determined.
std::string CurrentDirectory();

// The settings of one program: options.ini through its two handles (the main window's and the
// options dialog's) and the in-memory copies of the seven choices, which start as 0 / false and
// are filled once by LoadSettings. One per program; only the window's program writes options.ini.
// UI thread only: a value the poll thread needs is handed to it with the request that needs it.
class SettingsStore {
public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Places both handles on the settings file of the folder, replacing the earlier pair. Until
    // then the handles name no file: reads give their defaults and writes fail.
    void CreateSettingsFiles(const std::string& folder);
    framework::TIniFile& IniFile() { return iniFile_; }
    framework::TIniFile& OptionsIniFile() { return optionsIniFile_; }

    // The start-up load. A file that exists (TIniFile::Exists: anything at the path, even a file
    // that cannot be read or holds garbage) is only read, key by key, each falling back to its
    // read default when it is missing or out of its range, and nothing is written to it: a value
    // out of range stays in the file until the user changes that choice. Without a file the seven
    // first-run values are written in load order, which creates it, and the copies take those
    // values whether or not the writes succeeded (a read-only folder leaves the program running
    // on them).
    void LoadSettings(framework::TIniFile& file);
    // The same from the main window's handle.
    void LoadSettings() { LoadSettings(iniFile_); }

    int LangType() const { return langType_; } // 1 English, 2 German, 3 French, 0 Russian choice
    void SetLangType(int code) { langType_ = code; }
    bool SearchType() const { return searchType_; } // false automatic, true manual
    void SetSearchType(bool manual) { searchType_ = manual; }
    // COM port the manual search proposes, 1..100 or 0 (none).
    int ComNumber() const { return comNumber_; }
    void SetComNumber(int number) { comNumber_ = number; }
    int LogicNumber() const { return logicNumber_; } // bus address the manual search proposes
    void SetLogicNumber(int address) { logicNumber_ = address; }
    bool DoNotAsk() const { return doNotAsk_; } // skip the search-type panel at start
    void SetDoNotAsk(bool skip) { doNotAsk_ = skip; }
    int SpeedType() const { return speedType_; } // bus speed code 0..4
    void SetSpeedType(int code) { speedType_ = code; }
    int SoundOn() const { return soundOn_; } // non-zero: the alarm sound plays
    void SetSoundOn(int on) { soundOn_ = on; }
    // The user's alarm-sound choice as loaded or last set in the options dialog. SoundOn follows
    // it but is 0 for the seconds an alarm's sound re-arms, and a file that cannot be written
    // keeps the old value on disk; this is what the options dialog shows.
    bool SoundChoice() const { return soundChoice_; }
    void SetSoundChoice(bool on) { soundChoice_ = on; }

private:
    framework::TIniFile iniFile_{std::string()};
    framework::TIniFile optionsIniFile_{std::string()};
    int langType_ = 0;
    bool searchType_ = false;
    int comNumber_ = 0;
    int logicNumber_ = 0;
    bool doNotAsk_ = false;
    int speedType_ = 0;
    int soundOn_ = 0;
    bool soundChoice_ = false;
};

} // namespace core
