// The backup file of one detector's configuration: its contents, and reading and writing it.
//
// The file is JSON text, for example:
//   {
//     "format": "vemra-backup",
//     "version": 1,
//     "type": 7,
//     "model": "...",
//     "address": 3,
//     "sensitivity": [64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64],
//     "enabled": [true, true, true, true, true, true, true, true, true, true, true, true]
//   }
// "sensitivity" and "enabled" are zones 1 to 12 in order; "model" is for the reader and is not
// checked. A reader refuses another format, a newer version and values out of range, and
// ignores members it does not know, so a later version 1 file may add some.
#pragma once

#include <array>
#include <string>

namespace cli {

constexpr int kBackupVersion = 1;

struct BackupData {
    int type = 0;
    std::string model;
    int address = 0;
    std::array<int, 12> sensitivity{};
    std::array<bool, 12> enabled{};
};

// The file's text for the data.
std::string BackupText(const BackupData& data);
// Parses a file's text; false with a one-line reason.
bool ParseBackup(const std::string& text, BackupData& data, std::string& error);

// Whole-file I/O: reading refuses files over 64 KiB; writing goes through a temporary file and a
// rename, so a failed write never leaves half a file.
bool ReadBackupFile(const std::string& path, BackupData& data, std::string& error);
bool WriteBackupFile(const std::string& path, const BackupData& data, std::string& error);

} // namespace cli
