// Colour conversion, font and cursor mapping for the component layer.
#include "framework/Graphics.h"

namespace framework {

// Translates framework colours, cursors and fonts into their Qt counterparts. TFont's setters call
// Changed, and through it the owner's callback, only when a value really differs. Red is the low
// byte of a colour, so 0x0000FF becomes QColor(255, 0, 0).
QColor ColorToQColor(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Alpha is dropped; QColor(255, 128, 0) gives 0x0080FF.
TColor QColorToColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

Qt::CursorShape CursorToQt(TCursor cursor) {
    switch (cursor) {
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crDefault:
    case crArrow:
        break;
    }
    return Qt::ArrowCursor;
}

void TFont::SetName(const std::string& name) {
    if (name_ == name) return;
    name_ = name;
    Changed();
}

void TFont::SetHeight(int pixels) {
    // Qt needs a positive pixel size, so zero and negative heights leave the font unchanged.
    if (height_ == pixels || pixels <= 0) return;
    height_ = pixels;
    Changed();
}

void TFont::SetColor(TColor color) {
    if (color_ == color) return;
    color_ = color;
    Changed();
}

void TFont::SetStyle(int styles) {
    if (style_ == styles) return;
    style_ = styles;
    Changed();
}

QFont TFont::ToQFont() const {
    QFont font(QString::fromStdString(name_));
    font.setPixelSize(height_);
    font.setBold(style_ & fsBold);
    font.setItalic(style_ & fsItalic);
    font.setUnderline(style_ & fsUnderline);
    font.setStrikeOut(style_ & fsStrikeOut);
    return font;
}

void TFont::Changed() {
    if (onChange_) onChange_();
}

void InstallFontSubstitutions() {
    // The licensed face is not shipped; the set-up installs these two instead.
    QFont::removeSubstitutions(kDefaultFontName);
    // Clearing the list first keeps it at exactly these two, in this order, on repeated calls.
    QFont::insertSubstitutions(kDefaultFontName, {"Open Sans", "DejaVu Sans"});
}

} // namespace framework
