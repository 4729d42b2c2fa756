// Checks the generated runtime folder: every file the tool loads exists with the right format and
// size.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The path is fixed when the test is built. The tests only read from this folder; generators run
// by a test write to a temporary one instead.
const QDir runtime(QStringLiteral(VEMRA_RUNTIME_DIR));

// A file that cannot be opened and an empty file both come back as an empty array. Callers
// therefore check for emptiness before comparing two results, since two missing files would
// otherwise compare equal.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sizes are in pixels. The name carries its extension, which also decides the format the picture
// test expects.
struct Picture {
    const char* name;
    int width, height;
};

// Every picture the forms load by name, and the design pictures of the forms.
const Picture pictures[] = {
    {"btActive.jpg", 143, 37},
    {"btFocus.jpg", 143, 37},
    {"btClicked.jpg", 143, 37},
    {"btInActive.jpg", 143, 37},
    {"btActiveGreen.jpg", 143, 37},
    {"btWizzard.jpg", 143, 37},
    {"btBack1.jpg", 37, 37},
    {"btBack2.jpg", 37, 37},
    {"btBack3.jpg", 37, 37},
    {"btBackInactive.jpg", 37, 37},
    {"btNext1.jpg", 37, 37},
    {"btNext2.jpg", 37, 37},
    {"btNext3.jpg", 37, 37},
    {"btWizzardNextActive.jpg", 43, 44},
    {"btWizzardNextFocus.jpg", 43, 44},
    {"btWizzardNextClicked.jpg", 43, 44},
    {"btWizzardNextInActive.jpg", 43, 44},
    {"btWizzardBackActive.jpg", 43, 44},
    {"btWizzardBackFocus.jpg", 43, 44},
    {"btWizzardBackClicked.jpg", 43, 44},
    {"btWizzardBackInActive.jpg", 43, 44},
    {"btWizzardInfoActive.jpg", 43, 44},
    {"btWizzardInfoFocus.jpg", 43, 44},
    {"btWizzardInfoClicked.jpg", 43, 44},
    {"btClose1.jpg", 40, 35},
    {"btClose2.jpg", 40, 35},
    {"cbOn.jpg", 27, 27},
    {"cbOff.jpg", 27, 27},
    {"CbOnInActive.jpg", 27, 27},
    {"cbOffInActive.jpg", 27, 27},
    {"cbActive.png", 27, 27},
    {"cbInactive.png", 27, 27},
    {"rbActive.png", 27, 27},
    {"rbInactive.png", 27, 27},
    {"cbOptionsOn.jpg", 27, 27},
    {"cbOptionsOff.jpg", 27, 27},
    {"background2.jpg", 1092, 614},
    {"dsTres.png", 29, 2},
    {"dsSense.png", 27, 11},
    {"dsBevelH.png", 64, 2},
    {"dsBevelV.png", 2, 64},
    {"dsCircle.png", 17, 17},
};

// Shared by the check of the finished documents and by the generator comparison, so a name added
// here is covered by both.
const char* const passports[] = {"60.pdf", "30.pdf", "60(24).pdf", "30(24).pdf", "42(24).pdf"};

TEST(RuntimeFolder, PicturesHaveTheirFormatAndSize) {
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const QString path = runtime.filePath(QStringLiteral("image/") + p.name);
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty()) << "missing or empty";
        // The extension sets the expectation, and the leading bytes and the decoder must then
        // agree with it. A PNG saved under a .jpg name fails here even though Qt could still show
        // it.
        const bool jpeg = QByteArray(p.name).endsWith(".jpg");
        if (jpeg) {
            EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
        } else {
            EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1A\n"));
        }
        QImageReader reader(path);
        // The format is asked for before read(), while the reader still has an image ahead of it.
        EXPECT_EQ(reader.format(), jpeg ? QByteArray("jpeg") : QByteArray("png"));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << qPrintable(reader.errorString());
        EXPECT_EQ(img.size(), QSize(p.width, p.height));
        // JPEG has no alpha channel, so this is asked of the PNG pictures alone.
        if (!jpeg) {
            EXPECT_TRUE(img.hasAlphaChannel());
        }
    }
}

// The radio pictures sit on panels of either colour, so their corners must let the panel through.
TEST(RuntimeFolder, RadioPicturesAreRoundOverTransparency) {
    for (const char* name : {"rbActive.png", "rbInactive.png"}) {
        SCOPED_TRACE(name);
        const QImage img(runtime.filePath(QStringLiteral("image/") + name));
        ASSERT_FALSE(img.isNull());
        // The pictures are 27 by 27, so (0, 0) and (26, 26) are opposite corners and (13, 13) is
        // the exact centre. Alpha 0 is fully transparent and 255 fully opaque.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(26, 26)), 0);
        EXPECT_EQ(qAlpha(img.pixel(13, 13)), 255);
    }
}

// The two states of every control must look different, or a state change would be invisible.
TEST(RuntimeFolder, StatesOfAControlDiffer) {
    // Rows have four slots; shorter groups are padded with nullptr, which ends both loops below.
    const char* const groups[][4] = {
        {"btActive.jpg", "btFocus.jpg", "btClicked.jpg", "btInActive.jpg"},
        {"btBack1.jpg", "btBack2.jpg", "btBack3.jpg", "btBackInactive.jpg"},
        {"btNext1.jpg", "btNext2.jpg", "btNext3.jpg", nullptr},
        {"btWizzardNextActive.jpg", "btWizzardNextFocus.jpg", "btWizzardNextClicked.jpg",
         "btWizzardNextInActive.jpg"},
        {"btWizzardInfoActive.jpg", "btWizzardInfoFocus.jpg", "btWizzardInfoClicked.jpg", nullptr},
        {"btClose1.jpg", "btClose2.jpg", nullptr, nullptr},
        {"cbOn.jpg", "cbOff.jpg", "CbOnInActive.jpg", "cbOffInActive.jpg"},
        {"rbActive.png", "rbInactive.png", nullptr, nullptr},
        {"cbOptionsOn.jpg", "cbOptionsOff.jpg", nullptr, nullptr},
    };
    for (const auto& group : groups) {
        // Compares each unordered pair once: a group of four gives 6 comparisons, a group of three
        // gives 3, and a group of two gives 1.
        for (int i = 0; i < 4 && group[i]; ++i)
            for (int j = i + 1; j < 4 && group[j]; ++j) {
                SCOPED_TRACE(std::string(group[i]) + " vs " + group[j]);
                const QImage a(runtime.filePath(QStringLiteral("image/") + group[i]));
                const QImage b(runtime.filePath(QStringLiteral("image/") + group[j]));
                ASSERT_FALSE(a.isNull() || b.isNull());
                // QImage comparison also looks at the pixel format. Converting both to ARGB32
                // means that two files with the same picture but different storage still count as
                // equal and fail the test.
                EXPECT_NE(a.convertToFormat(QImage::Format_ARGB32),
                          b.convertToFormat(QImage::Format_ARGB32));
            }
    }
}

// Reads four bytes, lowest first: 22 56 00 00 in hex gives 0x5622, which is 22050. Each byte goes
// through uint8_t because char may be signed and would smear its sign over the higher bits. The
// top byte is widened to uint32_t before the shift so that it cannot run into the sign bit of an
// int. The caller must make sure that at + 3 is inside the array.
uint32_t le32(const QByteArray& b, int at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t le16(const QByteArray& b, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}
// Samples are two bytes wide with one channel, so sample i starts 2 * i bytes after dataStart. The
// unsigned value is reinterpreted as signed: 0xFFFF becomes -1.
int16_t sampleAt(const QByteArray& b, int dataStart, int i) {
    return static_cast<int16_t>(le16(b, dataStart + 2 * i));
}

TEST(RuntimeFolder, AlarmSoundIsShortMonoPcmWithoutClicks) {
    const QByteArray wav = readAll(runtime.filePath("Sound/Alarm.wav"));
    // The fixed offsets below reach up to byte 43, so a shorter file must stop the test here.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size field leaves out the 4-byte tag and the field itself, hence the 8.
    EXPECT_EQ(le32(wav, 4), static_cast<uint32_t>(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    // A format block of 16 bytes starting at 20 ends at 36, which is where the data tag is looked
    // for below.
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1) << "PCM";
    EXPECT_EQ(le16(wav, 22), 1) << "mono";
    EXPECT_EQ(le32(wav, 24), 22050u);
    // Rate times channels times bytes per sample: 22050 * 1 * 2 = 44100. The block align of 2
    // follows from the same figures.
    EXPECT_EQ(le32(wav, 28), 22050u * 2) << "byte rate";
    EXPECT_EQ(le16(wav, 32), 2) << "block align";
    EXPECT_EQ(le16(wav, 34), 16);
    ASSERT_EQ(wav.mid(36, 4), "data");
    const uint32_t dataBytes = le32(wav, 40);
    // With the data length equal to the rest of the file, nothing follows the samples, and the
    // loop over count cannot read past the end.
    ASSERT_EQ(dataBytes, static_cast<uint32_t>(wav.size() - 44));
    const int count = static_cast<int>(dataBytes / 2);
    // At 22050 samples a second, the limits allow more than 17640 and fewer than 44100 samples.
    const double seconds = count / 22050.0;
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 2.0);

    // Each sample is widened to int before abs, so the lowest value, -32768, gives 32768 and fails
    // the clipping limit just as 32767 does.
    int peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(sampleAt(wav, 44, i))));
    EXPECT_GT(peak, 8000) << "audible";
    EXPECT_LT(peak, 32767) << "not clipped";
    // Faded ends: the sound starts and stops at silence.
    EXPECT_LT(std::abs(int(sampleAt(wav, 44, 0))), 200);
    EXPECT_LT(std::abs(int(sampleAt(wav, 44, count - 1))), 200);
}

TEST(RuntimeFolder, PassportDocumentsAreCompletePdfs) {
    for (const char* name : passports) {
        SCOPED_TRACE(name);
        const QByteArray pdf = readAll(runtime.filePath(QStringLiteral("Pasport/") + name));
        ASSERT_FALSE(pdf.isEmpty()) << "missing";
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        // Looks at the last 16 bytes instead of the exact end, which leaves room for a line break
        // after the marker.
        EXPECT_TRUE(pdf.right(16).contains("%%EOF")) << "truncated";
        static const QRegularExpression page("/Type\\s*/Page(?!s)");
        // The lookahead skips "/Type /Pages", the page tree node, so only page objects are
        // counted. Latin-1 maps each byte to one character, which lets binary streams in the file
        // pass through the search unharmed.
        EXPECT_EQ(QString::fromLatin1(pdf).count(page), 1) << "one page";
    }
}

TEST(RuntimeFolder, LanguageFilesAreCopiesOfTheSources) {
    const QDir source(QStringLiteral(VEMRA_LANG_SOURCE_DIR));
    for (const char* name : {"eng.txt", "de.txt", "fr.txt"}) {
        SCOPED_TRACE(name);
        const QByteArray original = readAll(source.filePath(name));
        // Without this check, a name missing from both folders would compare as two empty arrays
        // and pass.
        ASSERT_FALSE(original.isEmpty()) << "source language file missing";
        EXPECT_EQ(readAll(runtime.filePath(QStringLiteral("Lang/") + name)), original);
    }
}

// Running a generator again into a fresh folder must give the same bytes: a build that changes
// its outputs every time would rewrite the runtime folder and everything that depends on it.
void run(const char* tool, const QStringList& args) {
    // A failed ASSERT leaves only this function, and the caller carries on. The file comparison
    // after it then reports the output that was not produced.
    QProcess proc;
    proc.start(QString::fromLocal8Bit(tool), args);
    // Also false when the tool could not be started, not just after 30 seconds.
    ASSERT_TRUE(proc.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit.
    ASSERT_EQ(proc.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
}

// Looks only at the listed names; extra files in either folder go unnoticed.
void expectSameFiles(const QDir& fresh, const QDir& built, const QStringList& names) {
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        const QByteArray a = readAll(fresh.filePath(n));
        ASSERT_FALSE(a.isEmpty());
        // Compared inside EXPECT_TRUE so that a difference does not print two whole binary files.
        EXPECT_TRUE(a == readAll(built.filePath(n)));
    }
}

TEST(Generators, ProduceTheSameBytesEveryRun) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir fresh(tmp.path());

    QStringList images;
    for (const Picture& p : pictures)
        images << p.name;
    run(VEMRA_GEN_SKIN, {fresh.filePath("image")});
    expectSameFiles(QDir(fresh.filePath("image")), QDir(runtime.filePath("image")), images);

    QStringList pdfs;
    for (const char* p : passports)
        pdfs << p;
    // This generator also takes the English language file as input, read from the built runtime
    // folder.
    run(VEMRA_GEN_PASSPORT, {fresh.filePath("Pasport"), runtime.filePath("Lang/eng.txt")});
    expectSameFiles(QDir(fresh.filePath("Pasport")), QDir(runtime.filePath("Pasport")), pdfs);

    // Here the argument is a file and not a folder, so the result lies directly in fresh.
    run(VEMRA_GEN_SOUND, {fresh.filePath("Alarm.wav")});
    expectSameFiles(fresh, QDir(runtime.filePath("Sound")), {"Alarm.wav"});

    run(VEMRA_GEN_ICON, {fresh.filePath("icons")});
    for (const char* size : {"48x48", "128x128", "256x256"})
        expectSameFiles(QDir(fresh.filePath(QStringLiteral("icons/%1/apps").arg(size))),
                        QDir(QStringLiteral(VEMRA_ICON_DIR "/%1/apps").arg(size)), {"vemra.png"});
    expectSameFiles(QDir(fresh.filePath("icons/scalable/apps")),
                    QDir(QStringLiteral(VEMRA_ICON_DIR "/scalable/apps")), {"vemra.svg"});
}

TEST(Icon, EachSizeIsSquareWithClearCornersAndAnOpaqueMiddle) {
    for (int size : {48, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage icon(QStringLiteral(VEMRA_ICON_DIR "/%1x%1/apps/vemra.png").arg(size));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        // Halfway across and a quarter of the way down: (24, 12) for the 48 pixel icon.
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 4)), 255);
    }
    QFile svg(QStringLiteral(VEMRA_ICON_DIR "/scalable/apps/vemra.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin on construction. A
    // value already set in the environment is kept, so the tests can still run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
