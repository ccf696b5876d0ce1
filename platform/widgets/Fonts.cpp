#include "platform/widgets/Fonts.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

const char* const FontNameProperty = "omniFontName";
const char* const FontSizeProperty = "omniFontSize";
const char* const FontPixelsProperty = "omniFontPixels";
const char* const FontBoldProperty = "omniFontBold";

constexpr int SmallFontsStretch = 70;

bool IsSmallFonts(const QString& name) {
    return name.compare("Small Fonts", Qt::CaseInsensitive) == 0;
}

bool IsFixedSys(const QString& name) {
    return name.compare("FixedSys", Qt::CaseInsensitive) == 0;
}

// FixedSys is a raster font of 8 x 15 pixel cells that only grows in whole multiples, so a large
// FixedSys text is far narrower than a scalable font of the same height. Its stand-in gets the
// size at which its characters are as wide as those cells: the big display then shows the whole
// value, as it did.
int FixedSysPixels(int requested) {
    constexpr int CellWidth = 8;
    constexpr int CellHeight = 15;
    constexpr double MonoAdvance = 1233.0 / 2048.0;  // DejaVu Sans Mono, per em
    const int factor = std::max(1, requested / CellHeight);
    return static_cast<int>(std::lround(CellWidth * factor / MonoAdvance));
}

// The pixel size follows the size asked for, and the family when that is FixedSys.
void ApplyPixelSize(QWidget* control) {
    QVariant requested = control->property(FontPixelsProperty);
    if (!requested.isValid()) {
        return;
    }
    int pixels = requested.toInt();
    if (IsFixedSys(FontName(control))) {
        pixels = FixedSysPixels(pixels);
    }
    QFont font = control->font();
    font.setPixelSize(pixels);
    control->setFont(font);
}

}  // namespace

QString MapFontName(const QString& name) {
    if (name.compare("Arial", Qt::CaseInsensitive) == 0) {
        return "Liberation Sans";
    }
    if (name.compare("Small Fonts", Qt::CaseInsensitive) == 0 ||
        name.compare("Symbol", Qt::CaseInsensitive) == 0) {
        return "DejaVu Sans";
    }
    if (name.compare("FixedSys", Qt::CaseInsensitive) == 0) {
        return "DejaVu Sans Mono";
    }
    return name;
}

int PointsToPixels(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QString MapSymbolText(const QString& text) {
    QString mapped = text;
    mapped.replace(QChar(0xAD), QChar(0x2191));
    mapped.replace(QChar(0xAF), QChar(0x2193));
    return mapped;
}

void SetFontName(QWidget* control, const QString& name) {
    QFont font = control->font();
    font.setFamilies({MapFontName(name)});
    // "Small Fonts" is a narrow raster font: its stand-in is condensed so that numbers fit the
    // columns they were laid out for.
    font.setStretch(IsSmallFonts(name) ? SmallFontsStretch : QFont::Unstretched);
    // FixedSys is a bold raster font; its stand-in needs the bold cut to look like it.
    font.setBold(IsFixedSys(name) || control->property(FontBoldProperty).toBool());
    control->setFont(font);
    control->setProperty(FontNameProperty, name);
    ApplyPixelSize(control);
}

QString FontName(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        QVariant name = w->property(FontNameProperty);
        if (name.isValid()) {
            return name.toString();
        }
    }
    return control->font().family();
}

void SetFontSize(QWidget* control, int points) {
    control->setProperty(FontSizeProperty, points);
    control->setProperty(FontPixelsProperty, PointsToPixels(points));
    ApplyPixelSize(control);
}

int FontSize(const QWidget* control) {
    QVariant size = control->property(FontSizeProperty);
    if (size.isValid()) {
        return size.toInt();
    }
    return static_cast<int>(std::lround(control->font().pixelSize() * 72.0 / 96.0));
}

void SetFontHeight(QWidget* control, int pixels) {
    control->setProperty(FontSizeProperty, QVariant());
    control->setProperty(FontPixelsProperty, pixels);
    ApplyPixelSize(control);
}

void SetFontColor(QWidget* control, const QColor& color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    control->setPalette(palette);
}

QColor FontColor(const QWidget* control) {
    return control->palette().color(QPalette::WindowText);
}

void SetFontBold(QWidget* control, bool bold) {
    control->setProperty(FontBoldProperty, bold);
    QFont font = control->font();
    font.setBold(bold);
    control->setFont(font);
}

void SetFontFixedPitch(QWidget* control, bool fixed) {
    QFont font = control->font();
    font.setFixedPitch(fixed);
    control->setFont(font);
}

}  // namespace platform
