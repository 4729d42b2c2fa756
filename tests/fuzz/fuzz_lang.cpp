// Fuzz target: arbitrary bytes through the text-file loader and as a language file.
#include "FuzzCheck.h"

#include "core/Language.h"
#include "core/Locations.h"
#include "framework/TextFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace framework;

namespace {

std::string folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The lead byte picks the sequence length: 0xE2 gives 3, while a stray continuation byte such as
// 0x80 gives 0 and fails. Only the byte structure is tested, not the code point it encodes.
bool ValidUtf8WithoutLineBreaks(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == '\r' || b == '\n') return false;
        size_t n = b < 0x80           ? 1
                   : (b >> 5) == 0x6  ? 2
                   : (b >> 4) == 0xE  ? 3
                   : (b >> 3) == 0x1E ? 4
                                      : 0;
        // Rejecting a sequence cut off by the end of the string also keeps the s[i + k] reads
        // below in bounds.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vemra-fuzz-lang-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    // An ofstream creates no directories, so Lang has to exist before the first input is written.
    std::filesystem::create_directory(folder + "/Lang");
    // The language files are looked for there; the current directory stays where libFuzzer was
    // started, so a corpus folder given relative to it is found and grown.
    core::SetRuntimeFolder(folder);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TStringList list;
    list.LoadFromBytes(bytes);
    for (const std::string& line : list.Lines())
        Check(ValidUtf8WithoutLineBreaks(line));

    {
        // The enclosing block closes the stream, so the bytes are flushed before LoadLanguage
        // runs.
        std::ofstream out(folder + "/Lang/eng.txt", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The first byte also picks the language code, from -128 to 127 (0x80 gives 0). Loading must
    // succeed for each of them, though eng.txt is the only file written here.
    int code = size > 0 ? int(data[0]) - 128 : 1;
    core::TextTable texts;
    Check(texts.LoadLanguage(code));
    Check(texts.LangText().size() >= size_t(core::kLanguageLineCount));
    // A short file still yields kLanguageLineCount entries, and a longer one keeps its extra
    // lines.
    Check(texts.LangText().size() ==
          std::max<size_t>(core::kLanguageLineCount, size_t(list.Count())));
    for (int i = 0; i < list.Count(); ++i)
        Check(texts.LangText()[size_t(i)] == list[i]);
    // Types on both sides of 0..255 are tried too; the result is dropped, so only a crash or
    // sanitizer report fails here.
    for (int t = -2; t < 258; ++t)
        texts.modelName(t);
    return 0;
}
