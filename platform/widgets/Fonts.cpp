#include "platform/widgets/Fonts.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace platform {

namespace {

const char* const FontNameProperty = "omniFontName";
const char* const FontSizeProperty = "omniFontSize";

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
    // FixedSys is a bold raster font; its stand-in needs the bold cut to look like it.
    if (name.compare("FixedSys", Qt::CaseInsensitive) == 0) {
        font.setBold(true);
    }
    control->setFont(font);
    control->setProperty(FontNameProperty, name);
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
    QFont font = control->font();
    font.setPixelSize(PointsToPixels(points));
    control->setFont(font);
    control->setProperty(FontSizeProperty, points);
}

int FontSize(const QWidget* control) {
    QVariant size = control->property(FontSizeProperty);
    if (size.isValid()) {
        return size.toInt();
    }
    return static_cast<int>(std::lround(control->font().pixelSize() * 72.0 / 96.0));
}

void SetFontHeight(QWidget* control, int pixels) {
    QFont font = control->font();
    font.setPixelSize(pixels);
    control->setFont(font);
    control->setProperty(FontSizeProperty, QVariant());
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
