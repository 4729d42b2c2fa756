// Draws the program's icon: a scalable SVG and PNGs rendered from it, in the hicolor theme layout.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The PNG sizes desktops look for first; the SVG covers the rest.
constexpr int kSizes[] = {48, 128, 256};

// QString::number ignores the locale, so the decimal sign is a point even where the system writes
// commas, and the SVG stays readable to any parser.
QString Number(double v) {
    return QString::number(v, 'f', 2);
}

// A detector head at the lower middle sending its field upwards (three arcs), above the twelve
// zone levels of the live display, one of them in alarm. Colours are the skin's accent and alarm.
QByteArray IconSvg() {
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"face\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"#2F74D0\"/>\n"
        "      <stop offset=\"1\" stop-color=\"#1B4786\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"12\" y=\"12\" width=\"232\" height=\"232\" rx=\"40\" fill=\"url(#face)\"/>\n");

    const double cx = 128, cy = 140;
    // SVG's y axis points down, so negative angles lie above the centre: the arcs run from the
    // upper left at -150 degrees to the upper right at -30.
    const double from = -150 * std::numbers::pi / 180, to = -30 * std::numbers::pi / 180;
    const double radii[] = {34, 64, 94};
    const char* const opacity[] = {"1", "0.8", "0.55"};
    // Each arc spans 120 degrees, less than half a circle, hence large-arc flag 0; sweep flag 1
    // takes it over the top. For r = 34 it starts at 98.56, 123.00 and ends at 157.44, 123.00.
    for (int i = 0; i < 3; ++i) {
        const double r = radii[i];
        svg += QStringLiteral("  <path d=\"M %1 %2 A %3 %3 0 0 1 %4 %5\" fill=\"none\" "
                              "stroke=\"#FFFFFF\" stroke-opacity=\"%6\" stroke-width=\"14\" "
                              "stroke-linecap=\"round\"/>\n")
                   .arg(Number(cx + r * std::cos(from)), Number(cy + r * std::sin(from)), Number(r),
                        Number(cx + r * std::cos(to)), Number(cy + r * std::sin(to)),
                        QLatin1String(opacity[i]));
    }
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"15\" fill=\"#FFFFFF\"/>\n")
               .arg(Number(cx), Number(cy));

    const int levels[12] = {18, 26, 34, 22, 30, 46, 38, 20, 28, 24, 16, 22};
    const int alarmed = 5;
    // Twelve slots share 172 units from x = 42 to 214, which centres the row in the 256 wide view.
    // Bar 0 starts at 42 + (14.33 - 10) / 2 = 44.17. The bars grow up from base, so the alarmed
    // one, 46 high, starts at y = 172.
    const double left = 42, slot = 172.0 / 12, width = 10, base = 218;
    for (int i = 0; i < 12; ++i)
        svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"2\" "
                              "fill=\"%5\"/>\n")
                   .arg(Number(left + i * slot + (slot - width) / 2), Number(base - levels[i]),
                        Number(width), Number(levels[i]),
                        QLatin1String(i == alarmed ? "#F04A4A" : "#D1D3D4"));
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

// A short write counts as a failure, just as a file that cannot be opened does.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this must come first;
    // it lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon theme folder>\n", argv[0]);
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    const QByteArray svg = IconSvg();
    const QString scalable = theme.filePath(QStringLiteral("scalable/apps"));
    if (!QDir().mkpath(scalable) || !Write(scalable + QStringLiteral("/vemra.svg"), svg)) {
        std::fprintf(stderr, "cannot write %s/vemra.svg\n", qPrintable(scalable));
        return 1;
    }
    // The PNGs are rendered from the same bytes that were written as the SVG, so the two forms of
    // the icon cannot drift apart.
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "the icon's SVG does not parse\n");
        return 1;
    }
    for (int size : kSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the renderer paints over
        // it.
        image.fill(Qt::transparent);
        // A fixed 3780 dots per metre, about 96 dpi, keeps the density stored in the PNG
        // independent of the machine.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Both %1 markers take the same size, giving for example 48x48/apps.
        const QString folder = theme.filePath(QStringLiteral("%1x%1/apps").arg(size));
        if (!QDir().mkpath(folder) ||
            !image.convertToFormat(QImage::Format_ARGB32).save(folder + "/vemra.png", "PNG")) {
            std::fprintf(stderr, "cannot write %s/vemra.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
