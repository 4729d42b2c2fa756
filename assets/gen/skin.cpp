// Draws every skin picture of image/: buttons in their four states, checks, radios, wizard strip,
// background.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

namespace tone {
// Renders the picture files of the skin from code, with no source images. The pictures table ties
// each file name to a function that draws it; main walks the table, calls the function and hands
// the image to save, which chooses JPEG or PNG by the name's ending. Drawing functions start from
// a canvas of fixed size and fixed density, then paint from back to front, so later steps cover
// earlier ones. A state or a Face selects the colours, while the shapes are shared between the
// states. Pictures drawn on a transparent canvas have .png names, because JPEG stores no
// transparency.
const QColor form{0xD1, 0xD3, 0xD4};        // panel background of the ordinary screens
const QColor wizardPanel{0x65, 0x65, 0x65}; // panels turn this grey while the wizard runs
const QColor ink{0x31, 0x31, 0x31};
const QColor inkDisabled{0xC8, 0xC9, 0xCB};
const QColor inkSoft{0x5D, 0x5D, 0x5D};
const QColor accent{0x2F, 0x74, 0xD0};
const QColor accentDeep{0x22, 0x5A, 0xA8};
const QColor red{0xC8, 0x31, 0x31};
} // namespace tone

// The fill is needed even where a drawing covers the whole canvas later, since a new QImage holds
// undefined pixels. The premultiplied format is the one QPainter blends into fastest; save
// converts it.
QImage canvas(int w, int h, const QColor& fill) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3780); // 96 dpi, fixed so the files do not depend on the build machine
    img.setDotsPerMeterY(3780);
    img.fill(fill);
    return img;
}

QImage transparentCanvas(int w, int h) {
    return canvas(w, h, QColor(0, 0, 0, 0));
}

// The gradient is tied to the coordinates of r, not to the shape drawn with it, so r should be the
// bounds of that shape. Outside r the end colours continue.
QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// ---------------------------------------------------------------------------------------------
// Rectangular tiles. They run edge to edge, so the same picture looks right on the light panels
// and on the dark grey the wizard gives them.

struct Face {
    // The colours are filled in by position in face, greenFace and lockedFace, so a new field in
    // the middle would shift their values. A QColor() in such a list is invalid and switches its
    // part off.
    QColor top, bottom, border;
    QColor highlight; // one light line under the top edge; invalid = none
    QColor bar;       // two-pixel accent along the bottom; invalid = none
    // The defaults let a list stop early. lockedFace has to write out false for inset to reach
    // hatch.
    bool inset = false;
    bool hatch = false;
};

enum class State { Normal, Hover, Pressed, Disabled };

// The four states are listed without a default, which lets a compiler warn when a state is added;
// the return after the switch covers values outside the enum.
Face face(State s) {
    switch (s) {
    case State::Normal:
        return {QColor(0xFA, 0xFA, 0xFA), QColor(0xE4, 0xE5, 0xE6), QColor(0xA0, 0xA3, 0xA7),
                QColor(255, 255, 255), QColor()};
    case State::Hover:
        return {QColor(0xFF, 0xFF, 0xFF), QColor(0xEE, 0xF3, 0xFB), tone::accent, QColor(),
                tone::accent};
    case State::Pressed:
        // Darker at the top than at the bottom, the reverse of the normal face, and inset adds a
        // shadow. Together they make the tile look pressed.
        return {QColor(0xC2, 0xC6, 0xCB),
                QColor(0xD3, 0xD6, 0xD9),
                tone::accentDeep,
                QColor(),
                QColor(),
                true};
    case State::Disabled:
        // Top and bottom are equal, so the face is flat and has no highlight.
        return {QColor(0xEA, 0xEB, 0xEC), QColor(0xEA, 0xEB, 0xEC), QColor(0xD0, 0xD2, 0xD4),
                QColor(), QColor()};
    }
    return {};
}

Face greenFace() {
    return {QColor(0x62, 0xC4, 0x64), QColor(0x3B, 0xA5, 0x41), QColor(0x2E, 0x86, 0x34),
            QColor(255, 255, 255, 100), QColor()};
}

// The editing buttons while the wizard holds them: dimmed into the dark panel, dark caption.
Face lockedFace() {
    return {QColor(0x92, 0x94, 0x96),
            QColor(0x8A, 0x8C, 0x8E),
            QColor(0x78, 0x7A, 0x7D),
            QColor(),
            QColor(),
            false,
            true};
}

struct Edges {
    bool left = true;
    bool right = true;
};

// The order matters: face, hatch and shadow first, then highlight and bar, and the borders last so
// that they cover the ends of everything below. The image is painted in place over its full size.
void paintTile(QImage& img, const Face& f, Edges edges = {}) {
    QPainter p(&img);
    const QRect r = img.rect();
    p.fillRect(r, vertical(r, f.top, f.bottom));
    if (f.hatch) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(r);
        p.setPen(QPen(QColor(255, 255, 255, 22), 1.0));
        // Each line climbs at 45 degrees from the bottom edge. Starting one height left of the
        // tile lets the pattern reach the upper left corner; on a 143 x 37 button x runs from -37
        // to 137, giving 30 lines.
        for (int x = -r.height(); x < r.width(); x += 6)
            p.drawLine(QPointF(x, r.height()), QPointF(x + r.height(), 0));
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (f.inset) {
        // A shadow falling from the top edge makes the face read as pushed in.
        QRect shade(r.left(), r.top(), r.width(), 5);
        // Five rows fade from an alpha of 60 to clear.
        p.fillRect(shade, vertical(shade, QColor(0, 0, 0, 60), QColor(0, 0, 0, 0)));
    }
    // The line gives up one pixel for each side border that is drawn. A full button gets 141
    // pixels from x = 1; a segment open on the right gets 36 and runs up to the joint.
    if (f.highlight.isValid())
        p.fillRect(QRect(r.left() + (edges.left ? 1 : 0), 1,
                         r.width() - (edges.left ? 1 : 0) - (edges.right ? 1 : 0), 1),
                   f.highlight);
    // QRect::bottom is the last row inside, 36 for a tile 37 high, so the bar takes rows 34 and 35
    // and the border keeps row 36.
    if (f.bar.isValid()) p.fillRect(QRect(r.left(), r.bottom() - 2, r.width(), 2), f.bar);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), f.border);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), f.border);
    if (edges.left) p.fillRect(QRect(r.left(), r.top(), 1, r.height()), f.border);
    if (edges.right) p.fillRect(QRect(r.right(), r.top(), 1, r.height()), f.border);
}

// The face gradient covers the canvas completely, so the panel colour given here does not show.
// The size is the one the segments and the wizard buttons' neighbours on the sheet are laid out
// for.
QImage button(const Face& f) {
    QImage img = canvas(143, 37, tone::form);
    paintTile(img, f);
    return img;
}

QPen stroke(const QColor& c, double width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The arrow segments sit flush against a standard button; the button's own border is the divider,
// so the segment leaves out that side and the pair reads as one "< Back" or "Next >" button.
QImage segment(State s, bool pointsLeft) {
    QImage img = canvas(37, 37, tone::form);
    // A left arrow keeps its left border and drops the right one, where the button follows; a
    // right arrow does the opposite.
    paintTile(img, face(s), Edges{pointsLeft, !pointsLeft});
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Normal and pressed share the ink colour, so the pressed arrow differs by its tile and its
    // shift alone.
    QColor c = s == State::Disabled ? tone::inkDisabled
               : s == State::Hover  ? tone::accentDeep
                                    : tone::ink;
    p.setPen(stroke(c, 2.4));
    // The middle of the segment is 18.5, so both arrows move one pixel towards the button they are
    // joined to.
    const double cx = pointsLeft ? 19.5 : 17.5;
    // The pressed arrow sits one pixel lower and follows the face that looks pushed in.
    const double cy = 18.0 + (s == State::Pressed ? 1.0 : 0.0);
    // The sign mirrors the path. Pointing left, the tip is at 19.5 - 3.5 = 16 and the ends at 23;
    // pointing right, the tip is at 21 and the ends at 14.
    const double d = pointsLeft ? 1.0 : -1.0;
    QPainterPath chevron;
    chevron.moveTo(cx + 3.5 * d, cy - 7);
    chevron.lineTo(cx - 3.5 * d, cy);
    chevron.lineTo(cx + 3.5 * d, cy + 7);
    p.drawPath(chevron);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Round buttons of the wizard strip, drawn for the wizard's dark panel.

enum class Glyph { Next, Back, Info };

// Draws around the centre c and changes the painter's pen and brush without restoring them, so it
// should be the last step or the caller must set both again.
void drawGlyph(QPainter& p, Glyph g, QPointF c, const QColor& colour) {
    if (g == Glyph::Info) {
        // The "i" is made of filled shapes. A pen left over from the disc's ring would outline the
        // dot and the stem.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(c.x(), c.y() - 7.0), 2.1, 2.1);
        QPainterPath stem;
        stem.addRoundedRect(QRectF(c.x() - 1.6, c.y() - 2.5, 3.2, 11.0), 1.2, 1.2);
        p.drawPath(stem);
        return;
    }
    // One drawing serves both directions: d mirrors each x offset about the centre. For Next at x
    // = 21.5 the shaft runs from 14.5 to 28 and the head's tip lies at 28.5.
    const double d = g == Glyph::Next ? 1.0 : -1.0;
    // The ring's gradient brush is still set at this point and would fill the open arrow head.
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke(colour, 2.6));
    p.drawLine(QPointF(c.x() - 7.0 * d, c.y()), QPointF(c.x() + 6.5 * d, c.y()));
    QPainterPath head;
    head.moveTo(c.x() + 1.0 * d, c.y() - 6.0);
    head.lineTo(c.x() + 7.0 * d, c.y());
    head.lineTo(c.x() + 1.0 * d, c.y() + 6.0);
    p.drawPath(head);
}

QImage wizardButton(Glyph g, State s) {
    QImage img = canvas(43, 44, tone::wizardPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture is 44 high but the disc is centred at 21.5. The spare room below is for the
    // shadow, which ends at 21.5 + 1.5 + 19.5 = 42.5.
    const QPointF c(21.5, 21.5);
    const double radius = 19.0;
    // Soft drop shadow so the discs lift off the dark panel.
    p.setPen(Qt::NoPen);
    // A pressed disc casts a fainter shadow, as if it lay closer to the panel.
    p.setBrush(QColor(0, 0, 0, s == State::Pressed ? 30 : 55));
    p.drawEllipse(c + QPointF(0, 1.5), radius + 0.5, radius + 0.5);

    QColor top, bottom, ring, glyph;
    // The ring is one pixel wide unless a state changes it, as Hover does.
    double ringWidth = 1.0;
    switch (s) {
    case State::Normal:
        top = QColor(0xF5, 0xF6, 0xF6), bottom = QColor(0xDC, 0xDE, 0xE0);
        ring = QColor(0x4E, 0x50, 0x52), glyph = tone::ink;
        break;
    case State::Hover:
        top = QColor(0xFF, 0xFF, 0xFF), bottom = QColor(0xEA, 0xF1, 0xFB);
        ring = tone::accent, glyph = tone::accentDeep, ringWidth = 2.0;
        break;
    case State::Pressed:
        // The gradient is again dark at the top for the pressed look, here in blue with a white
        // glyph.
        top = QColor(0x1F, 0x50, 0x98), bottom = QColor(0x2C, 0x69, 0xBE);
        ring = QColor(0x1A, 0x44, 0x80), glyph = QColor(0xFF, 0xFF, 0xFF);
        break;
    case State::Disabled:
        top = QColor(0x86, 0x88, 0x8A), bottom = QColor(0x80, 0x82, 0x84);
        ring = QColor(0x74, 0x76, 0x78), glyph = QColor(0xA6, 0xA8, 0xAA);
        break;
    }
    const QRectF disc(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    p.setBrush(vertical(disc, top, bottom));
    p.setPen(QPen(ring, ringWidth));
    // Half of the pen's width falls outside the ellipse. Taking it off the radius keeps the outer
    // edge at 19 for both ring widths, so the disc does not grow on hover.
    p.drawEllipse(c, radius - ringWidth / 2, radius - ringWidth / 2);
    drawGlyph(p, g, c + QPointF(0, s == State::Pressed ? 0.5 : 0.0), glyph);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Close button: a quiet cross; on hover the familiar red tile with a white cross.

QImage closeButton(bool hover) {
    QImage img = canvas(40, 35, tone::form);
    QPainter p(&img);
    if (hover) p.fillRect(img.rect(), vertical(img.rect(), QColor(0xD6, 0x3C, 0x3C), tone::red));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(hover ? QColor(0xFF, 0xFF, 0xFF) : tone::inkSoft, hover ? 2.0 : 1.8));
    const QPointF c(20.0, 17.5);
    const double a = 5.5;
    p.drawLine(c + QPointF(-a, -a), c + QPointF(a, a));
    p.drawLine(c + QPointF(-a, a), c + QPointF(a, -a));
    return img;
}

// ---------------------------------------------------------------------------------------------
// Check boxes fill their square: the zone checks are shown on light and on dark panels alike.

enum class Check { Off, On, OffGrey, OnGrey };

// alpha only selects the canvas. The gradient and the border cover all 27 x 27 pixels with opaque
// colours, so both variants look alike; the transparent one serves the .png names.
QImage checkBox(Check k, bool alpha) {
    QImage img = alpha ? transparentCanvas(27, 27) : canvas(27, 27, tone::form);
    // tick stays invalid for the two Off kinds, and that is what later decides whether a tick is
    // drawn.
    QColor top, bottom, border, tick;
    switch (k) {
    case Check::Off:
        top = QColor(0xFF, 0xFF, 0xFF), bottom = QColor(0xEE, 0xEF, 0xF0);
        border = QColor(0x8C, 0x90, 0x94);
        break;
    case Check::On:
        top = QColor(0x3B, 0x82, 0xDC), bottom = QColor(0x28, 0x63, 0xB8);
        border = QColor(0x21, 0x55, 0xA0), tick = QColor(0xFF, 0xFF, 0xFF);
        break;
    case Check::OffGrey:
        // Equal ends make the gradient a flat grey.
        top = bottom = QColor(0xB2, 0xB4, 0xB6);
        border = QColor(0x96, 0x98, 0x9B);
        break;
    case Check::OnGrey:
        top = bottom = QColor(0xA2, 0xA8, 0xB0);
        border = QColor(0x8C, 0x91, 0x98), tick = QColor(0xE2, 0xE4, 0xE7);
        break;
    }
    QPainter p(&img);
    p.fillRect(img.rect(), vertical(img.rect(), top, bottom));
    const QRect r = img.rect();
    // The border is made of four filled strips one pixel wide, which stay sharp and need no pen.
    p.fillRect(QRect(0, 0, r.width(), 1), border);
    p.fillRect(QRect(0, r.bottom(), r.width(), 1), border);
    p.fillRect(QRect(0, 0, 1, r.height()), border);
    p.fillRect(QRect(r.right(), 0, 1, r.height()), border);
    if (tick.isValid()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(stroke(tick, 2.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(7.5, 13.8);
        path.lineTo(11.6, 18.0);
        path.lineTo(19.6, 9.2);
        p.drawPath(path);
    }
    return img;
}

// The circle leaves the corners of the square clear, so this picture needs transparency and suits
// any panel colour. With its pen it reaches from 0.9 to 26.1 and is not cut off at 27.
QImage radio(bool chosen) {
    QImage img = transparentCanvas(27, 27);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(13.5, 13.5);
    const QRectF disc(1.5, 1.5, 24, 24);
    if (chosen) {
        p.setBrush(vertical(disc, QColor(0x3B, 0x82, 0xDC), QColor(0x28, 0x63, 0xB8)));
        p.setPen(QPen(QColor(0x21, 0x55, 0xA0), 1.2));
    } else {
        p.setBrush(vertical(disc, QColor(0xFF, 0xFF, 0xFF), QColor(0xEE, 0xEF, 0xF0)));
        p.setPen(QPen(QColor(0x8C, 0x90, 0x94), 1.2));
    }
    p.drawEllipse(c, 12.0, 12.0);
    // The white dot goes on after the blue disc, with the pen off so that the disc's outline
    // colour does not ring it.
    if (chosen) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        p.drawEllipse(c, 4.8, 4.8);
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Design pictures of the forms.

QImage thresholdMarker() {
    QImage img = transparentCanvas(29, 2);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 29, 1), QColor(0x26, 0x26, 0x26));
    // The lower row has an alpha of 150, about 59 percent, which softens the line's lower edge
    // over the level bar.
    p.fillRect(QRect(0, 1, 29, 1), QColor(0x26, 0x26, 0x26, 150));
    return img;
}

QImage sensitivityHandle() {
    QImage img = transparentCanvas(27, 11);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel offset puts the one pixel outline exactly on pixel columns 0 and 26 and rows
    // 0 and 10, so it is not smeared over two.
    const QRectF body(0.5, 0.5, 26, 10);
    p.setBrush(vertical(body, QColor(0x45, 0x8A, 0xE0), QColor(0x25, 0x5F, 0xB2)));
    p.setPen(QPen(QColor(0x1B, 0x4A, 0x8C), 1.0));
    p.drawRoundedRect(body, 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Three grip lines around the middle column 13, each five rows high from row 3 to row 7, which
    // centres them in the height of 11.
    for (int x : {10, 13, 16})
        p.fillRect(QRect(x, 3, 1, 5), QColor(255, 255, 255, 210));
    return img;
}

// An engraved line: a shadow row and a light row, stretched along its length by the forms.
QImage bevel(bool horizontal) {
    // The length of 64 carries no detail, since the pixels along the line are the same; only the
    // two rows or columns across it matter.
    QImage img = horizontal ? transparentCanvas(64, 2) : transparentCanvas(2, 64);
    QPainter p(&img);
    const QColor dark(0xA3, 0xA6, 0xA9), light(0xF1, 0xF2, 0xF2);
    if (horizontal) {
        p.fillRect(QRect(0, 0, 64, 1), dark);
        p.fillRect(QRect(0, 1, 64, 1), light);
    } else {
        p.fillRect(QRect(0, 0, 1, 64), dark);
        p.fillRect(QRect(1, 0, 1, 64), light);
    }
    return img;
}

QImage circleTarget() {
    // An odd size puts the centre at 8.5, in the middle of a pixel, so the ring and the dot are
    // symmetrical. The ring's outer radius is 7.75 and stays inside the picture.
    QImage img = transparentCanvas(17, 17);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone::accent, 1.5));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(QPointF(8.5, 8.5), 7.0, 7.0);
    p.setPen(Qt::NoPen);
    p.setBrush(tone::accent);
    p.drawEllipse(QPointF(8.5, 8.5), 3.0, 3.0);
    return img;
}

// Main window background: a quiet gradient with faint sensing waves spreading from the lower left,
// left plain in the middle where the search panels sit.
QImage background() {
    QImage img = canvas(1092, 614, tone::form);
    QPainter p(&img);
    p.fillRect(img.rect(),
               vertical(img.rect(), QColor(0xDD, 0xDF, 0xE0), QColor(0xC6, 0xC8, 0xCA)));
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin(-60, 680);
    // The centre lies outside the picture, so only arcs are visible. The farthest corner is about
    // 1338 away, and the radii run on to 1384 so that the waves reach it.
    for (int r = 160; r < 1400; r += 34) {
        // Wider rings are fainter: radius 160 gets an alpha of 10 + 36 = 46 and radius 1384 gets
        // 10 + 6 = 16. The lower limit of 0 takes effect from radius 1600, beyond this loop.
        const int fadeOut = std::max(0, 40 - r / 40);
        p.setPen(QPen(QColor(255, 255, 255, 10 + fadeOut), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(origin, r, r);
    }
    // Painted over the rings to hide them in the middle: nearly opaque at the centre, alpha 140 at
    // 231 pixels out and clear at 420. The left and right ends of the picture lie farther out and
    // keep their waves.
    QRadialGradient glow(QPointF(546, 290), 420);
    glow.setColorAt(0, QColor(0xD1, 0xD3, 0xD4, 235));
    glow.setColorAt(0.55, QColor(0xD1, 0xD3, 0xD4, 140));
    glow.setColorAt(1, QColor(0xD1, 0xD3, 0xD4, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRect(img.rect());
    // A thin accent rule along the top edge gives the window a finished edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Comes after the glow, which reaches the top edge and would otherwise tint the rule.
    p.fillRect(QRect(0, 0, img.width(), 3), tone::accentDeep);
    p.fillRect(QRect(0, 3, img.width(), 1), QColor(255, 255, 255, 120));
    return img;
}

// ---------------------------------------------------------------------------------------------

struct Picture {
    // The ending matters as well as the name: save takes .jpg as JPEG and treats anything else as
    // PNG.
    const char* name;
    // Holds the drawing call, not an image, so one picture at a time is made while main walks the
    // list.
    std::function<QImage()> draw;
};

std::vector<Picture> pictures() {
    // These helpers return functions that run after the helper has ended, so they capture their
    // arguments by value; references would dangle.
    auto wiz = [](Glyph g, State s) { return [g, s] { return wizardButton(g, s); }; };
    auto seg = [](State s, bool left) { return [s, left] { return segment(s, left); }; };
    auto chk = [](Check k, bool alpha) { return [k, alpha] { return checkBox(k, alpha); }; };
    // File names are matched by case on many systems, so spellings such as CbOnInActive.jpg must
    // stay exactly as the code that loads them has them. Two names may share a drawing, as
    // cbOn.jpg and cbOptionsOn.jpg do.
    return {
        {"btActive.jpg", [] { return button(face(State::Normal)); }},
        {"btFocus.jpg", [] { return button(face(State::Hover)); }},
        {"btClicked.jpg", [] { return button(face(State::Pressed)); }},
        {"btInActive.jpg", [] { return button(face(State::Disabled)); }},
        {"btActiveGreen.jpg", [] { return button(greenFace()); }},
        {"btWizzard.jpg", [] { return button(lockedFace()); }},
        {"btBack1.jpg", seg(State::Normal, true)},
        {"btBack2.jpg", seg(State::Hover, true)},
        {"btBack3.jpg", seg(State::Pressed, true)},
        {"btBackInactive.jpg", seg(State::Disabled, true)},
        {"btNext1.jpg", seg(State::Normal, false)},
        {"btNext2.jpg", seg(State::Hover, false)},
        {"btNext3.jpg", seg(State::Pressed, false)},
        {"btWizzardNextActive.jpg", wiz(Glyph::Next, State::Normal)},
        {"btWizzardNextFocus.jpg", wiz(Glyph::Next, State::Hover)},
        {"btWizzardNextClicked.jpg", wiz(Glyph::Next, State::Pressed)},
        {"btWizzardNextInActive.jpg", wiz(Glyph::Next, State::Disabled)},
        {"btWizzardBackActive.jpg", wiz(Glyph::Back, State::Normal)},
        {"btWizzardBackFocus.jpg", wiz(Glyph::Back, State::Hover)},
        {"btWizzardBackClicked.jpg", wiz(Glyph::Back, State::Pressed)},
        {"btWizzardBackInActive.jpg", wiz(Glyph::Back, State::Disabled)},
        {"btWizzardInfoActive.jpg", wiz(Glyph::Info, State::Normal)},
        {"btWizzardInfoFocus.jpg", wiz(Glyph::Info, State::Hover)},
        {"btWizzardInfoClicked.jpg", wiz(Glyph::Info, State::Pressed)},
        {"btClose1.jpg", [] { return closeButton(true); }},
        {"btClose2.jpg", [] { return closeButton(false); }},
        {"cbOn.jpg", chk(Check::On, false)},
        {"cbOff.jpg", chk(Check::Off, false)},
        {"CbOnInActive.jpg", chk(Check::OnGrey, false)},
        {"cbOffInActive.jpg", chk(Check::OffGrey, false)},
        {"cbActive.png", chk(Check::On, true)},
        {"cbInactive.png", chk(Check::Off, true)},
        {"rbActive.png", [] { return radio(true); }},
        {"rbInactive.png", [] { return radio(false); }},
        {"cbOptionsOn.jpg", chk(Check::On, false)},
        {"cbOptionsOff.jpg", chk(Check::Off, false)},
        {"background2.jpg", background},
        {"dsTres.png", thresholdMarker},
        {"dsSense.png", sensitivityHandle},
        {"dsBevelH.png", [] { return bevel(true); }},
        {"dsBevelV.png", [] { return bevel(false); }},
        {"dsCircle.png", circleTarget},
    };
}

bool save(const QImage& img, const QString& path) {
    // JPEG has no alpha channel, so the image is converted to plain RGB first. Quality 95 keeps
    // the thin borders and glyph edges fairly clean.
    if (path.endsWith(".jpg"))
        return img.convertToFormat(QImage::Format_RGB32).save(path, "JPEG", 95);
    return img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application object is built, because Qt chooses its platform then; no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <image folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and succeeds when it already exists.
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Picture& pic : pictures()) {
        const QString path = dir.filePath(QString::fromLatin1(pic.name));
        // The first picture that cannot be saved ends the run with status 1; the ones before it
        // stay on disk.
        if (!save(pic.draw(), path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
