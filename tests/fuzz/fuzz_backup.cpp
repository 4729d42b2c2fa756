// Fuzz target: arbitrary bytes as a backup file, through the companion's reader. What it accepts
// is in range, and written back it reads as the same data.
#include "FuzzCheck.h"

#include "cli/Backup.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {
std::string folder;
void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = FuzzScratchFolder("vemra-fuzz-backup");
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder + "/in.json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    cli::BackupData read;
    std::string error;
    const bool accepted = cli::ReadBackupFile(path, read, error);
    Check(accepted == error.empty());
    if (!accepted) return 0;
    Check(read.type >= 0 && read.type <= 255 && read.address >= 0 && read.address <= 31);
    for (int z = 0; z < 12; ++z)
        Check(read.sensitivity[z] >= 0 && read.sensitivity[z] <= 127);

    cli::BackupData again;
    Check(cli::ParseBackup(cli::BackupText(read), again, error));
    Check(again.type == read.type && again.address == read.address && again.model == read.model &&
          again.sensitivity == read.sensitivity && again.enabled == read.enabled);
    return 0;
}
