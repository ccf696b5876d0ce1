#pragma once

#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>

class QFont;
class QPaintDevice;
class QPainter;
class QRect;

namespace platform {

// The glyphs of number texts (digits, signs, decimal point or comma, exponent), laid out once per
// font, so a value label that changes many times a second is drawn without shaping its caption
// anew.
//
// A font qualifies only when every pair of these characters lays out as the two single
// characters side by side (no kerning, no ligature, no fallback font); then any caption made of
// them is placed exactly as the full text layout would place it.
class TPreparedGlyphs {
  public:
    // The table for font on device, built on first use and kept; null when the font does not
    // qualify. GUI thread only.
    static const TPreparedGlyphs* For(const QFont& font, const QPaintDevice* device);

    // Draws text as one top line, left-aligned in rect, in the painter's pen; false (nothing
    // drawn) when a character of text is not prepared. Glyphs whose ink lies wholly left of
    // fromX (the left of the region being painted, from rect's left) are left out.
    bool DrawLeftAligned(QPainter& painter, const QRect& rect, const QString& text,
                         int fromX = 0) const;

    // How many leading characters of text, drawn left-aligned, may put ink within width pixels
    // of the left edge (the rest lie wholly beyond it); -1 when a character is not prepared.
    // Two texts with the same visible characters look the same in a label of that width.
    int VisibleLength(QStringView text, qreal width) const;
    int VisibleLength(QLatin1StringView text, qreal width) const;

    // The leftmost ink, from the left edge, of the characters of text from index on, drawn
    // left-aligned; at least the position of the character at index (the end of text when
    // index is its length). The prepared characters only: see VisibleLength.
    qreal InkLeftFrom(QStringView text, int index) const;
    qreal InkLeftFrom(QLatin1StringView text, int index) const;

    // Off: every caption takes the full text layout (for comparing the two).
    static void SetEnabled(bool enabled);
    static bool Enabled();

  private:
    static constexpr int CharCount = 128;
    static constexpr int MaxLength = 64;

    bool Build(const QFont& font, const QPaintDevice* device);
    template <class Text>
    int VisibleLengthOf(Text text, qreal width) const;
    template <class Text>
    qreal InkLeftFromOf(Text text, int index) const;

    QRawFont FRawFont;
    QPointF FOrigin;  // where the first glyph of a line at (0, 0) stands: its baseline
    std::array<uint32_t, CharCount> FGlyph{};
    std::array<qreal, CharCount> FAdvance{};
    std::array<qreal, CharCount> FInkLeft{};   // leftmost ink from the glyph's position
    std::array<qreal, CharCount> FInkRight{};  // rightmost ink from the glyph's position
    std::array<bool, CharCount> FPrepared{};
};

}  // namespace platform
