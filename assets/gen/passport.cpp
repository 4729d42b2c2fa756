// Typesets the one-page passport sheet of each detector model into Pasport/ as a PDF.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Builds one PDF for each entry of the models table. For each model, write looks up the names of
// its type codes in the English language file, has typeset draw the page into a temporary file,
// passes the bytes through makeReproducible and stores them under the final name. All positions on
// the page are given in millimetres and turned into device units by the writer's resolution. Names
// missing from the language file fall back to the table, so the sheets can be made without that
// file.
struct Model {
    const char* file;
    std::vector<int> typeCodes;
    const char* fallbackName; // used while the English language file lacks the model's line
    int rangeMetres;
    bool supply24;
};

// Type codes that share a sheet stand in one entry, as 11 and 24 do. The file name also seeds the
// identifiers in the PDF, so renaming a file changes its bytes as well.
const std::vector<Model> models = {
    {"60.pdf", {7}, "VEMRA-60", 60, false},
    {"30.pdf", {8}, "VEMRA-30", 30, false},
    {"60(24).pdf", {11, 24}, "VEMRA-60/24", 60, true},
    {"30(24).pdf", {12}, "VEMRA-30/24", 30, true},
    {"42(24).pdf", {38}, "VEMRA-42/24", 42, true},
};

// The language file's line index of a type code's model name (only the codes above are needed).
int modelLine(int code) {
    // The result is a zero-based index. Code 7 gives 22 and code 38 gives 54; the offset grows by
    // one after code 32, so index 48 belongs to no code.
    return code <= 32 ? code + 15 : code + 16;
}

QStringList readLines(const QString& path) {
    QFile f(path);
    // An empty list is not an error for the callers: nameOf then finds no line and uses the
    // fallback name.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    QString text;
    // The byte order mark selects the encoding and is cut off before decoding, otherwise it would
    // stick to the first line. Without a mark the text is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto enc =
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        text = QStringDecoder(enc).decode(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    QStringList lines = text.split('\n');
    // Splitting at the line feed leaves the carriage return of Windows line ends behind, so it is
    // taken off here.
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// A line that is absent or holds only blanks gives the fallback, so the title has a name in either
// case.
QString nameOf(const QStringList& lines, int code, const char* fallback) {
    const int i = modelLine(code);
    if (i < lines.size() && !lines[i].trimmed().isEmpty()) return lines[i].trimmed();
    return QString::fromUtf8(fallback);
}

struct Row {
    QString label, value;
};

// Rows appear on the page in this order. Only the type codes, range, supply and current depend on
// the model; the rest is the same text on each sheet.
std::vector<Row> technicalData(const Model& m, const QString& codes) {
    const QString supply =
        m.supply24 ? "24 V DC nominal (18 to 30 V)" : "12 V DC nominal (10.5 to 15 V)";
    const QString current =
        m.supply24 ? "35 mA typical, 55 mA in alarm" : "60 mA typical, 90 mA in alarm";
    return {
        {"Product", "Zone-based intrusion detector"},
        {m.typeCodes.size() > 1 ? "Device type codes" : "Device type code", codes},
        {"Zones", "12, each with its own sensitivity, threshold and enable flag"},
        {"Nominal range per zone", QString("up to %1 m").arg(m.rangeMetres)},
        {"Zone values", "7-bit, 0 to 127 (shown as 0 to 100 %)"},
        {"Bus interface", "RS-485, two-wire, half duplex, 8 data bits"},
        {"Bus speeds", "1200, 2400, 4800, 9600, 19200 bit/s (factory setting 1200)"},
        {"Logic number (bus address)", "0 to 31 (factory setting 1)"},
        {"Frame check", "CRC-8 (polynomial 0x31, reflected)"},
        {"Supply voltage", supply},
        {"Current consumption", current},
        {"Alarm output", "solid-state relay, normally closed, 60 V / 100 mA"},
        {"Tamper contact", "normally closed, opens when the cover is removed"},
        {"Operating temperature", QString::fromUtf8("\u221240 to +55 \u00B0C")},
        {"Relative humidity", QString::fromUtf8("up to 95 % at +25 \u00B0C, non-condensing")},
        {"Enclosure", "IP65, polycarbonate"},
        {"Dimensions, mass", QString::fromUtf8("180 \u00D7 120 \u00D7 60 mm, 0.6 kg")},
        {"Service life", "at least 8 years"},
    };
}

void typeset(QPdfWriter& writer, const Model& m, const QStringList& names, const QString& codes) {
    QPainter p(&writer);
    // At the 300 dpi set in write there are about 11.81 units to a millimetre, so mm(210) is 2480
    // and mm(20) is 236. Adding 0.5 before the cast rounds to the nearest unit.
    const double dpmm = writer.resolution() / 25.4;
    auto mm = [dpmm](double v) { return static_cast<int>(v * dpmm + 0.5); };
    const int pageW = mm(210), margin = mm(20), contentW = pageW - 2 * margin;
    const QString family = "DejaVu Sans";

    const QColor accent(0x22, 0x5A, 0xA8), ink(0x31, 0x31, 0x31), rule(0xA3, 0xA6, 0xA9);
    p.fillRect(QRect(0, 0, pageW, mm(42)), accent);
    QFont f(family);
    f.setPointSizeF(11);
    p.setFont(f);
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    p.drawText(QRect(margin, mm(8), contentW, mm(8)), Qt::AlignLeft | Qt::AlignVCenter,
               "Vemra detectors  \u00B7  Product passport");
    // The painter keeps its own copy of a font, so each change to f needs another setFont. Bold
    // set here stays on for the "Technical data" heading until the footer clears it.
    f.setPointSizeF(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(margin, mm(18), contentW, mm(16)), Qt::AlignLeft | Qt::AlignVCenter,
               names.join(" / "));

    int y = mm(54);
    f.setPointSizeF(14);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(margin, y, contentW, mm(9)), Qt::AlignLeft | Qt::AlignVCenter,
               "Technical data");
    y += mm(12);

    const int labelW = mm(68), rowH = mm(9.5);
    QFont label(family), value(family);
    label.setPointSizeF(10);
    label.setBold(true);
    value.setPointSizeF(10);
    bool shade = false;
    // The shading comes before the text because it would cover it, and it alternates from the
    // second row on. With 18 rows of 9.5 mm from 66 mm down, the table ends near 237 mm.
    for (const Row& r : technicalData(m, codes)) {
        if (shade) p.fillRect(QRect(margin, y, contentW, rowH), QColor(0xEE, 0xEF, 0xF0));
        shade = !shade;
        p.setPen(ink);
        p.setFont(label);
        p.drawText(QRect(margin + mm(3), y, labelW - mm(3), rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   r.label);
        p.setFont(value);
        p.drawText(QRect(margin + labelW, y, contentW - labelW - mm(3), rowH),
                   Qt::AlignLeft | Qt::AlignVCenter, r.value);
        y += rowH;
    }
    p.fillRect(QRect(margin, y, contentW, mm(0.4)), rule);

    // The paragraph moves with the table while the footer stays fixed to the page end, its rule at
    // 269 mm. Each added row brings the two 9.5 mm closer.
    y += mm(10);
    QFont body(family);
    body.setPointSizeF(9.5);
    p.setFont(body);
    p.setPen(ink);
    p.drawText(QRect(margin, y, contentW, mm(30)), Qt::TextWordWrap,
               "The detector is set up with the Vemra configuration tool over its bus line: "
               "zones are enabled and their sensitivities set in the detector's settings mode, "
               "and its logic number and bus speed can be changed without opening the housing. "
               "Every detector on one bus needs its own logic number.");

    f.setPointSizeF(9);
    f.setBold(false);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor(0x6A, 0x6C, 0x6F));
    const int pageH = mm(297);
    p.fillRect(QRect(margin, pageH - mm(28), contentW, mm(0.3)), rule);
    p.drawText(QRect(margin, pageH - mm(26), contentW, mm(12)), Qt::TextWordWrap,
               "Generated sheet: drawn from code at build time for the configuration tool's "
               "runtime folder. The figures are representative, not a certified passport.");
}

// The PDF writer stamps the current time and fresh identifiers into each file. They are replaced
// by a fixed date and by identifiers derived from the file name, always with text of the same
// length, so the cross-reference offsets stay valid and every build gives the same bytes.
void makeReproducible(QByteArray& pdf, const QString& fileName) {
    // The first pattern matches the PDF date form up to its closing bracket, the second the ISO
    // form used in XML metadata.
    static const QRegularExpression dates(
        "D:\\d{14}[^)]*|\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[0-9:.+-]*");
    // Matches identifiers of 32 hex digits, either as a dashed UUID or between angle brackets.
    static const QRegularExpression ids("uuid:[0-9a-fA-F-]{36}|<[0-9a-fA-F]{32}>");
    const QByteArray fixedDigits = "20240101120000000000000000";
    const QByteArray hash =
        QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Md5).toHex();

    // Latin-1 maps each byte to one character and back, so compressed streams survive the round
    // trip and text positions equal file positions.
    QString text = QString::fromLatin1(pdf);
    for (auto it = dates.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int digit = 0;
        // Only digits are replaced; signs and separators stay. A zone of +02'00' becomes +00'00',
        // since the fixed digits after the fourteenth are zeros.
        for (int i = m.capturedStart(); i < m.capturedEnd(); ++i)
            if (text[i].isDigit()) text[i] = QChar(fixedDigits[digit++ % fixedDigits.size()]);
    }
    for (auto it = ids.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int nibble = 0;
        // Starts behind the prefix, because the "d" of "uuid:" is itself a hex digit and would be
        // overwritten.
        const int from = m.capturedStart() + (m.captured().startsWith("uuid:") ? 5 : 1);
        // The count restarts for each identifier, so all identifiers in one file get the same 32
        // digits.
        for (int i = from; i < m.capturedEnd(); ++i)
            if (isxdigit(text[i].toLatin1())) text[i] = QChar(hash[nibble++ % hash.size()]);
    }
    pdf = text.toLatin1();
}

bool write(const QString& path, const Model& m, const QStringList& lang) {
    QStringList names, codes;
    for (int code : m.typeCodes) {
        const QString n = nameOf(lang, code, m.fallbackName);
        // Codes with the same name show it once, yet each code is still listed: two codes that
        // both fall back give one name and "11, 24".
        if (!names.contains(n)) names << n;
        codes << QString::number(code);
    }
    QString buffer = path + ".part";
    {
        // The inner scope destroys the writer, so the PDF is complete on disk before it is read
        // back.
        QPdfWriter writer(buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the origin is the corner of the paper, which lets the coloured band
        // reach the edges.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Must come before typeset, which reads the resolution to work out its scale.
        writer.setResolution(300);
        writer.setTitle(names.join(" / ") + " passport");
        writer.setCreator("Vemra asset generator");
        typeset(writer, m, names, codes.join(", "));
    }
    QFile part(buffer);
    if (!part.open(QIODevice::ReadOnly)) return false;
    QByteArray pdf = part.readAll();
    part.close();
    part.remove();
    // The bare file name is passed, not the path, so the output folder has no effect on the bytes.
    makeReproducible(pdf, QString::fromLatin1(m.file));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return out.write(pdf) == pdf.size();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The writer keeps its fonts in a hash; a fixed seed fixes the order they are written in.
    QHashSeed::setDeterministicGlobalSeed();
    // QGuiApplication takes the options it knows out of argc and argv, so the count is checked
    // after it. Drawing text needs the application object too.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <Pasport folder> <eng.txt>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const QStringList lang = readLines(QString::fromLocal8Bit(argv[2]));
    for (const Model& m : models) {
        // Stops at the first sheet that cannot be written; those already finished stay in the
        // folder.
        const QString path = dir.filePath(QString::fromLatin1(m.file));
        if (!write(path, m, lang)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
