#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace platform {

// The font families that stand in for the toolkit's: Arial, "Small Fonts", "FixedSys" and
// "Symbol". A name without a stand-in passes through unchanged.
QString MapFontName(const QString& name);

// Point size to pixel size at 96 pixels per inch, so the layout is the same on every screen.
int PointsToPixels(int points);

// "Symbol" draws the codes 0xAD and 0xAF as arrows; our stand-in needs the Unicode arrows.
QString MapSymbolText(const QString& text);

// Font settings of one control; the rest of its font comes from its parent. The toolkit's name
// of the family and the point size are kept beside the font so that they read back as set.
void SetFontName(QWidget* control, const QString& name);
QString FontName(const QWidget* control);
void SetFontSize(QWidget* control, int points);
int FontSize(const QWidget* control);
void SetFontHeight(QWidget* control, int pixels);
void SetFontColor(QWidget* control, const QColor& color);
QColor FontColor(const QWidget* control);
void SetFontBold(QWidget* control, bool bold);
void SetFontFixedPitch(QWidget* control, bool fixed);

}  // namespace platform
