// Colours, fonts, cursors, mouse buttons and the framework's exception type.
#pragma once

#include <QColor>
#include <QFont>
#include <functional>
#include <stdexcept>
#include <string>

namespace framework {

// A colour as the tool's texts give it: 0x00BBGGRR (red in the low byte).
using TColor = int;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xF0F0F0;   // default form and panel background
constexpr TColor clBtnShadow = 0xA0A0A0; // text of a disabled label

// The one conversion between framework colours and Qt colours.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

// Raised by the framework (a picture that cannot be loaded, ...); shown by the standard error
// display.
class EFrameworkError : public std::runtime_error {
public:
    explicit EFrameworkError(const std::string& message) : std::runtime_error(message) {}
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TCursor { crDefault, crArrow, crHandPoint, crHourGlass, crIBeam };
Qt::CursorShape CursorToQt(TCursor cursor);

// Font style flags, combined with |.
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The family every control asks for; Application::Initialize maps it to the installed fallbacks.
inline const char* const kDefaultFontName = "Myriad Pro";
constexpr int kDefaultFontHeight = 13;

// A control's font. Height is the character height in pixels. Every change is applied to the
// owning widget at once, so metrics read right after a change are already the new ones.
class TFont {
public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    int Height() const { return height_; }
    void SetHeight(int pixels);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int Style() const { return style_; }
    void SetStyle(int styles);

    QFont ToQFont() const;

private:
    friend class TControl;
    void Changed();

    std::string name_ = kDefaultFontName;
    int height_ = kDefaultFontHeight;
    TColor color_ = clBlack;
    int style_ = 0;
    std::function<void()> onChange_;
};

// Maps "Myriad Pro" to Open Sans, then DejaVu Sans. Safe to call more than once.
void InstallFontSubstitutions();

} // namespace framework
