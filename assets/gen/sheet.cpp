// Composes a labelled contact sheet of the skin pictures, placed as the forms place them, for
// review.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// Paints the finished skin pictures onto one large image, so that their edges, states and
// neighbours can be judged together. main works down the sheet from top to bottom at fixed pixel
// positions, and the Sheet helper loads each picture from the folder and draws it with its labels
// through the painter they share. A picture that cannot be loaded is named on stderr and leaves a
// gap while the rest is still drawn. The image is saved once, after the painter has ended.
const QColor formBg(0xD1, 0xD3, 0xD4), wizardBg(0x65, 0x65, 0x65);
const QColor caption(0x31, 0x31, 0x31), captionOff(0xC8, 0xC9, 0xCB),
    captionLocked(0x2D, 0x2D, 0x2D);

// Holds a reference to the caller's painter and changes its font and pen without restoring them,
// so code that draws text itself must set both again. The painter has to outlive the object.
class Sheet {
public:
    Sheet(const QDir& dir, QPainter& p) : dir_(dir), p_(p) {}

    // Reads the file anew on each call. A failed load returns a null image of size 0 x 0, which
    // the drawing methods accept.
    QImage pic(const QString& name) const {
        QImage img(dir_.filePath(name));
        if (img.isNull()) std::fprintf(stderr, "missing %s\n", qPrintable(name));
        return img;
    }

    // The point is the left end of the text's baseline, so the letters stand above y.
    void label(int x, int y, const QString& text, const QColor& c = QColor(0x45, 0x47, 0x4A)) {
        QFont f("DejaVu Sans");
        f.setPixelSize(11);
        p_.setFont(f);
        p_.setPen(c);
        p_.drawText(QPoint(x, y), text);
    }

    void heading(int x, int y, const QString& text) {
        QFont f("DejaVu Sans");
        f.setPixelSize(15);
        f.setBold(true);
        p_.setFont(f);
        p_.setPen(caption);
        p_.drawText(QPoint(x, y), text);
    }

    // A picture with a caption centred on it, the way a label sits over a skinned button.
    void captioned(int x, int y, const QString& name, const QString& text, const QColor& c) {
        const QImage img = pic(name);
        p_.drawImage(x, y, img);
        QFont f("DejaVu Sans");
        f.setPixelSize(15);
        p_.setFont(f);
        p_.setPen(c);
        p_.drawText(QRect(x, y, img.width(), img.height()), Qt::AlignCenter, text);
    }

    // Returns the width drawn, zoom included, so that a caller can place the next picture beside
    // it. A missing picture gives 0.
    int put(int x, int y, const QString& name, int zoom = 1) {
        const QImage img = pic(name);
        p_.drawImage(QRect(x, y, img.width() * zoom, img.height() * zoom), img);
        return img.width() * zoom;
    }

private:
    QDir dir_;
    QPainter& p_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image folder> <sheet.png>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QImage out(1240, 1500, QImage::Format_RGB32);
    out.fill(formBg);
    // Declared after the image and before the Sheet: they are destroyed in reverse, so the painter
    // does not outlive what it paints on.
    QPainter p(&out);
    p.setRenderHint(QPainter::TextAntialiasing);
    Sheet s(dir, p);

    // Standard buttons with captions.
    s.heading(20, 30, "Standard buttons (143 x 37) with caption labels");
    struct B {
        const char* name;
        const char* text;
        QColor colour;
    };
    const B buttons[] = {{"btActive.jpg", "Options", caption},
                         {"btFocus.jpg", "Options", caption},
                         {"btClicked.jpg", "Options", caption},
                         {"btInActive.jpg", "Find", captionOff},
                         {"btActiveGreen.jpg", "Setup wizard", caption}};
    int x = 20;
    for (const B& b : buttons) {
        s.captioned(x, 45, b.name, b.text, b.colour);
        s.label(x, 98, b.name);
        // A button is 143 wide, which leaves a gap of 20 before the next.
        x += 163;
    }
    // The locked editing button lives on the wizard's dark panel.
    p.fillRect(QRect(x - 10, 38, 170, 70), wizardBg);
    s.captioned(x, 45, "btWizzard.jpg", "Save", captionLocked);
    s.label(x, 98, "btWizzard.jpg", QColor(0xE0, 0xE0, 0xE0));

    // Back and Next pairs as the search panels place them.
    s.heading(20, 140, "Back / Next pairs (37 x 37 segment + standard button)");
    const char* backs[] = {"btBack1.jpg", "btBack2.jpg", "btBack3.jpg", "btBackInactive.jpg"};
    const char* backPairs[] = {"btActive.jpg", "btFocus.jpg", "btClicked.jpg", "btInActive.jpg"};
    const char* nexts[] = {"btNext1.jpg", "btNext2.jpg", "btNext3.jpg", "btNext2.jpg"};
    for (int i = 0; i < 4; ++i) {
        const int bx = 20 + i * 200;
        s.put(bx, 155, backs[i]);
        // The segment is 37 wide and the button starts right at its end, so the pair should show
        // no seam. In the Next pairs the segment follows the button at bx + 143.
        s.captioned(bx + 37, 155, backPairs[i], "Back", i == 3 ? captionOff : caption);
        s.label(bx, 208, backs[i]);
        // The fourth column shows the inactive Back pair alone; the Next row has three states.
        if (i < 3) {
            s.captioned(bx, 225, backPairs[i], "Next", caption);
            s.put(bx + 143, 225, nexts[i]);
            s.label(bx, 278, nexts[i]);
        }
    }

    // Wizard strip on its dark panel.
    s.heading(20, 315, "Wizard strip (43 x 44) on the wizard panel");
    p.fillRect(QRect(20, 325, 820, 100), wizardBg);
    const char* glyphs[] = {"Back", "Info", "Next"};
    const char* states[] = {"Active", "Focus", "Clicked", "InActive"};
    x = 30;
    for (const char* g : glyphs) {
        for (const char* st : states) {
            const QString name = QString("btWizzard%1%2.jpg").arg(g, st);
            // The strip has no inactive Info picture. Skipping before x advances leaves no hole,
            // so eleven buttons fit: the last starts at 770 and ends inside the panel, which
            // reaches 840.
            if (QString(g) == "Info" && QString(st) == "InActive") continue;
            s.put(x, 335, name);
            s.label(x - 6, 395, QString(g), QColor(0xE6, 0xE6, 0xE6));
            s.label(x - 6, 409, QString(st), QColor(0xE6, 0xE6, 0xE6));
            x += 74;
        }
    }

    // Close button, checks and radios on both panel colours.
    s.heading(20, 460, "Close (40 x 35), checks and radios (27 x 27)");
    const char* small[] = {"btClose2.jpg",   "btClose1.jpg",      "cbOff.jpg",
                           "cbOn.jpg",       "cbOffInActive.jpg", "CbOnInActive.jpg",
                           "cbInactive.png", "cbActive.png",      "rbInactive.png",
                           "rbActive.png",   "cbOptionsOff.jpg",  "cbOptionsOn.jpg"};
    // The dark strip is filled before the loop, which puts each check and radio on it a second
    // time below the light one.
    p.fillRect(QRect(20, 540, 1200, 60), wizardBg);
    x = 24;
    for (const char* n : small) {
        s.put(x, 475, n);
        s.label(x, 528, n);
        if (QString(n).startsWith("bt")) {
            x += 100;
            continue; // the close button only sits on light forms
        }
        s.put(x, 552, n);
        x += 100;
    }

    // Magnified small pictures to check edges and antialiasing.
    s.heading(20, 640, "Magnified x4");
    x = 20;
    for (const char* n : {"cbOff.jpg", "cbOn.jpg", "CbOnInActive.jpg", "rbInactive.png",
                          "rbActive.png", "dsSense.png", "dsCircle.png"}) {
        // The step follows the width drawn: a 27 pixel check at four times its size takes 108,
        // plus a gap of 24.
        x += s.put(x, 655, n, 4) + 24;
    }

    // A zone column: frame, level bar, threshold marker, handle, number and enable picture.
    s.heading(20, 810, "Zone columns, legend and separators");
    for (int z = 0; z < 4; ++z) {
        const int zx = 40 + z * 61, top = 830, h = 200;
        p.fillRect(QRect(zx, top, 29, h), QColor(0xF1, 0xF2, 0xF2));
        // The levels are 60, 95, 130 and 165 out of 200. Only the last passes the threshold line
        // at 140, which is why the fourth bar is red.
        const int level = 60 + z * 35;
        const QColor bar = z == 3 ? QColor(0xC8, 0x31, 0x31) : QColor(0x31, 0xC8, 0x31);
        p.fillRect(QRect(zx, top + h - level, 29, level), bar);
        const QImage tres = s.pic("dsTres.png");
        p.drawImage(QRect(zx, top + h - static_cast<int>(0.7 * h), 29, 2), tres);
        // Each handle sits 30 higher than the one before it, from y = 990 in the first column to
        // 900 in the fourth.
        s.put(zx + 1, top + h - 40 - z * 30, "dsSense.png");
        QFont f("DejaVu Sans");
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(caption);
        p.drawText(QRect(zx, top + h + 6, 29, 24), Qt::AlignCenter, QString::number(z + 1));
        // The third column shows the picture of a zone that is switched off.
        s.put(zx + 1, top + h + 34, z == 2 ? "cbOff.jpg" : "cbOn.jpg");
    }
    // Legend row as the status line shows it.
    s.put(300, 860, "dsTres.png");
    s.label(334, 866, "threshold");
    s.put(410, 856, "dsSense.png");
    s.label(442, 866, "sensitivity");
    s.label(300, 900, "dsBevelH.png stretched to 400 px:");
    // The bevel is 64 long in its file; drawing it into a longer rectangle shows how it looks when
    // stretched.
    p.drawImage(QRect(300, 910, 400, 2), s.pic("dsBevelH.png"));
    s.label(300, 940, "dsBevelV.png stretched to 80 px:");
    p.drawImage(QRect(320, 950, 2, 80), s.pic("dsBevelV.png"));

    // Background, half size, and a search panel at full size over a piece of it.
    const int by = 1150;
    s.heading(20, by - 10, "background2.jpg (1092 x 614), half size; search panel at 1:1");
    const QImage bg = s.pic("background2.jpg");
    p.drawImage(QRect(20, by, bg.width() / 2, bg.height() / 2), bg);
    p.fillRect(QRect(20 + 160, by + 60, 230, 190), formBg);
    s.label(20 + 250, by + 155, "panel", caption);

    // The piece ends at 1020 and 607, inside the 1092 x 614 background, so it is copied without
    // scaling. Drawn at x = 590 it ends at 1230 on the 1240 wide sheet.
    const QRect crop(380, 300, 640, 307);
    p.drawImage(QRect(590, by, crop.width(), crop.height()), bg, crop);
    // The offsets centre the panel on the piece: 70 + 500 + 70 = 640 across, and 18 + 270 + 19 =
    // 307 down.
    const QRect panel(590 + 70, by + 18, 500, 270);
    p.fillRect(panel, formBg);
    QFont big("DejaVu Sans");
    big.setPixelSize(22);
    p.setFont(big);
    p.setPen(caption);
    p.drawText(QRect(panel.left(), panel.top() + 14, panel.width(), 30), Qt::AlignCenter,
               "How should the detector be found?");
    QFont f("DejaVu Sans");
    f.setPixelSize(18);
    const int lx = panel.left() + 90;
    s.put(lx, panel.top() + 66, "rbActive.png");
    s.put(lx, panel.top() + 104, "rbInactive.png");
    s.put(lx, panel.top() + 154, "cbInactive.png");
    p.setFont(f);
    p.setPen(caption);
    p.drawText(QPoint(lx + 37, panel.top() + 86), "Automatic search");
    p.drawText(QPoint(lx + 37, panel.top() + 124), "Manual search");
    p.drawText(QPoint(lx + 37, panel.top() + 174), "Do not ask again");
    // Centres button and arrow as one unit of 180, so the pair starts 160 from the panel's left
    // edge.
    const int nx = panel.left() + (panel.width() - 143 - 37) / 2;
    s.captioned(nx, panel.top() + 212, "btActive.jpg", "Next", caption);
    s.put(nx + 143, panel.top() + 212, "btNext1.jpg");
    // Ends painting before the image is saved, so everything drawn is in it.
    p.end();

    if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
