// The seven user settings kept in options.ini, their in-memory copies and the start-up load.
#pragma once

#include "framework/IniFile.h"

#include <array>
#include <atomic>
#include <climits>
#include <string>

// In-memory copies; they start as 0 / false and are filled once by LoadSettings.
extern int langType;               // 1 English, 2 German, 3 French, 0 Russian choice
extern bool searchType;            // false automatic, true manual
extern int comNumber;              // COM port the manual search proposes, 1..100 or 0 (none)
extern int logicNumber;            // bus address the manual search proposes
extern bool doNotAsk;              // skip the search-type panel at start
extern std::atomic<int> speedType; // bus speed code 0..4; the poll thread reads it
extern int soundOn;                // non-zero: the alarm sound plays
// The user's alarm-sound choice as loaded or last set in the options dialog. soundOn follows it
// but is 0 for the seconds an alarm's sound re-arms, and a file that cannot be written keeps the
// old value on disk; this is what the options dialog shows.
extern bool soundChoice;

constexpr int kHighestComNumber = 100;
constexpr int kHighestSpeedCode = 4;

// Two handles on the same file: the main window's and the options dialog's.
extern TIniFile* iniFile;
extern TIniFile* optionsIniFile;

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

// folder + "/options.ini".
std::string SettingsFilePath(const std::string& folder);
// The process's current directory, or "." when it cannot be determined.
std::string CurrentDirectory();
// Creates iniFile and optionsIniFile on the settings file of the folder (replacing any earlier
// pair; the handles live until the process ends).
void CreateSettingsFiles(const std::string& folder);

namespace core {

// The settings of one program: options.ini through its handles and the in-memory copies of the
// seven choices. One per program; only the window's program writes options.ini.
class SettingsStore {
public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
};

} // namespace core

// The start-up load. A file that exists (TIniFile::Exists: anything at the path, even a file
// that cannot be read or holds garbage) is only read, key by key, each falling back to its read
// default when it is missing or out of its range, and nothing is written to it: a value out of
// range stays in the file until the user changes that choice. Without a file the seven first-run
// values are written in load order, which creates it, and the copies take those values whether or
// not the writes succeeded (a read-only folder leaves the program running on them).
void LoadSettings(TIniFile& file);
