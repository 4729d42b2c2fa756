// Message boxes, the shell's open and the sound player.
#include "Support.h"
#include "framework/Dialogs.h"
#include "framework/Shell.h"
#include "framework/Sound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace framework;

namespace {

// The installed handler takes the place of the message box, so its return value has to come back
// from MessageBoxYesNo unchanged, once for yes and once for no.
TEST(MessageBoxTest, SeamAnswersYesOrNo) {
    std::vector<std::string> asked;
    for (const int answer : {mrYes, mrNo}) {
        SetMessageBoxHandler([&](const std::string& caption, const std::string& text) {
            asked.push_back(caption + "|" + text);
            return answer;
        });
        EXPECT_EQ(MessageBoxYesNo("Vemra", "Leave settings mode?"), answer);
    }
    // The handler holds references to locals of this test, so it has to be removed before they go
    // out of scope.
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>(2, "Vemra|Leave settings mode?")));
}

// A target with a scheme stays a URL, a relative path is resolved against the current directory,
// and an absolute path becomes a file URL. A space or semicolon does not split a target: the rest
// of the string stays in the same URL.
TEST(ShellTest, TargetsBecomeOneUrlEach) {
    const QString cwd = QDir::currentPath();
    const struct {
        std::string target;
        QString url;
    } cases[] = {
        {"http://www.vemra.example", "http://www.vemra.example"},
        {"http://www.vemra.example/a b;rm -rf", "http://www.vemra.example/a%20b;rm%20-rf"},
        {"Pasport/60(24).pdf", QUrl::fromLocalFile(cwd + "/Pasport/60(24).pdf").toString()},
        {"/opt/docs/30.pdf", "file:///opt/docs/30.pdf"},
    };
    // Both sides are printed fully encoded, so only the URL itself decides and not how each string
    // happened to be written.
    for (const auto& c : cases)
        EXPECT_EQ(ShellOpenUrl(c.target).toString(QUrl::FullyEncoded),
                  QUrl(c.url).toString(QUrl::FullyEncoded))
            << c.target;

    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& target) { opened.push_back(target); });
    EXPECT_TRUE(ShellOpen("http://www.vemra.example"));
    SetShellOpenHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"http://www.vemra.example"});
}

// Builds a little-endian wave file in memory. dataBytes is the length the header declares and
// present the number of sample bytes really appended, so a smaller present gives a cut-off file.
std::vector<std::uint8_t> Wav(int channels, int rate, int bits, std::uint32_t dataBytes,
                              std::size_t present, std::uint16_t format = 1) {
    std::vector<std::uint8_t> b;
    b.reserve(64 + present);
    // Writes the low n bytes of v, lowest first: put(22050, 4), which is 0x5622, gives 22 56 00
    // 00.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back((v >> (8 * i)) & 0xFF);
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("LIST"); // a chunk the player does not know, with odd length and padding
    put(3, 4);
    // These are three content bytes and one pad byte, because chunks start at even offsets. A
    // parser that skipped only the declared three would miss the next tag by one byte.
    put(0, 4);
    tag("fmt ");
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    // Bytes per second, then bytes per frame: stereo at 22050 Hz with 16 bits gives 88200 and 4.
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    tag("data");
    put(dataBytes, 4);
    b.insert(b.end(), present, 0x80);
    return b;
}

TEST(SoundTest, ParsesPcmWaveFilesAndRejectsOthers) {
    const auto stereo = ParseWav(Wav(2, 22050, 16, 4000, 4000));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_EQ(stereo->sampleRate, 22050);
    EXPECT_EQ(stereo->bitsPerSample, 16);
    EXPECT_EQ(stereo->dataSize, 4000u);
    // RIFF header 12, unknown chunk 12, format chunk 24 and the data chunk's own header 8, so the
    // samples begin at byte 56.
    EXPECT_EQ(stereo->dataOffset, 12u + 12u + 24u + 8u);

    // A cut-off file plays what is there, in whole frames.
    const auto cut = ParseWav(Wav(2, 8000, 16, 4000, 1001));
    ASSERT_TRUE(cut);
    // A frame is 2 channels of 2 bytes, so the 1001 bytes present hold 250 whole frames and one
    // byte is dropped.
    EXPECT_EQ(cut->dataSize, 1000u);
    EXPECT_TRUE(ParseWav(Wav(1, 8000, 8, 10, 10)));

    EXPECT_FALSE(ParseWav(Wav(1, 8000, 8, 10, 10, 3)));    // float samples
    EXPECT_FALSE(ParseWav(Wav(3, 8000, 16, 12, 12)));      // three channels
    EXPECT_FALSE(ParseWav(Wav(1, 8000, 24, 12, 12)));      // 24 bits
    EXPECT_FALSE(ParseWav({'R', 'I', 'F', 'F', 0, 0, 0})); // too short
    auto noData = Wav(1, 8000, 8, 10, 10);
    // Removes the 10 sample bytes and the 8-byte data header, so the file ends after a valid
    // format chunk.
    noData.resize(noData.size() - 18);
    EXPECT_FALSE(ParseWav(noData));
}

TEST(SoundTest, SeamRecordsAndRealPlayerFailsSilentlyAndReturnsAtOnce) {
    std::vector<std::string> played;
    SetSoundHandler([&](const std::string& path) { played.push_back(path); });
    PlaySoundAsync("Sound/Alarm.wav");
    SetSoundHandler(nullptr);
    EXPECT_EQ(played, std::vector<std::string>{"Sound/Alarm.wav"});

    QTemporaryDir dir;
    const QString path = dir.filePath("Alarm.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const auto wav = Wav(1, 8000, 16, 8000 * 2 * 2, 8000 * 2 * 2); // two seconds
    file.write(reinterpret_cast<const char*>(wav.data()), static_cast<qint64>(wav.size()));
    file.close();
    QElapsedTimer clock;
    clock.start();
    // A missing file must neither throw nor hold up the caller.
    PlaySoundAsync(dir.filePath("missing.wav").toStdString());
    PlaySoundAsync(path.toStdString());
    // The sound lasts two seconds, so a player that waited for its end would go past this limit.
    EXPECT_LT(clock.elapsed(), 1000);
    StopSound();
}

} // namespace
