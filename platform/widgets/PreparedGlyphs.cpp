#include "platform/widgets/PreparedGlyphs.h"

#include <QFont>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr char Prepared[] = "0123456789+-.,E";

bool GlyphsEnabled = true;

// The glyphs and their positions of text laid out as one line, as a label lays it out; empty
// when the line needs more than one font.
bool LayOut(const QString& text, const QFont& font, const QPaintDevice* device, QGlyphRun& out) {
    QTextLayout layout(text, font, const_cast<QPaintDevice*>(device));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) {
        return false;
    }
    out = runs.front();
    return true;
}

}  // namespace

void TPreparedGlyphs::SetEnabled(bool enabled) {
    GlyphsEnabled = enabled;
}

bool TPreparedGlyphs::Enabled() {
    return GlyphsEnabled;
}

const TPreparedGlyphs* TPreparedGlyphs::For(const QFont& font, const QPaintDevice* device) {
    // A handful of fonts at most: the value labels share one.
    static std::vector<std::pair<QString, std::unique_ptr<TPreparedGlyphs>>> cache;
    const QString key = font.key() + '@' + QString::number(device->logicalDpiX()) + 'x' +
                        QString::number(device->logicalDpiY());
    for (const auto& [k, glyphs] : cache) {
        if (k == key) {
            return glyphs.get();
        }
    }
    auto glyphs = std::make_unique<TPreparedGlyphs>();
    if (!glyphs->Build(font, device)) {
        glyphs.reset();
    }
    cache.emplace_back(key, std::move(glyphs));
    return cache.back().second.get();
}

// Each character alone gives its glyph; then one line holding every ordered pair must place
// each glyph exactly one advance of the previous glyph after it, whatever that glyph is.
bool TPreparedGlyphs::Build(const QFont& font, const QPaintDevice* device) {
    constexpr int count = sizeof Prepared - 1;
    QGlyphRun run;
    for (int a = 0; a < count; ++a) {
        if (!LayOut(QString(QChar(Prepared[a])), font, device, run) ||
            run.glyphIndexes().size() != 1) {
            return false;
        }
        const auto c = static_cast<unsigned char>(Prepared[a]);
        FGlyph[c] = run.glyphIndexes().front();
        if (a == 0) {
            FRawFont = run.rawFont();
            FOrigin = run.positions().front();
        } else if (run.rawFont() != FRawFont || run.positions().front() != FOrigin) {
            return false;
        }
    }
    QString pairs;
    for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b) {
            pairs += QChar(Prepared[a]);
            pairs += QChar(Prepared[b]);
        }
    }
    if (!LayOut(pairs, font, device, run) || run.rawFont() != FRawFont ||
        run.glyphIndexes().size() != pairs.size() || run.positions().front() != FOrigin) {
        return false;
    }
    std::array<bool, CharCount> advanceKnown{};
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const auto c = static_cast<unsigned char>(pairs[i].unicode());
        if (run.glyphIndexes()[i] != FGlyph[c] || run.positions()[i].y() != FOrigin.y()) {
            return false;
        }
        if (i + 1 == pairs.size()) {
            break;
        }
        const qreal advance = run.positions()[i + 1].x() - run.positions()[i].x();
        if (!advanceKnown[c]) {
            FAdvance[c] = advance;
            advanceKnown[c] = true;
        } else if (advance != FAdvance[c]) {
            return false;
        }
    }
    for (int a = 0; a < count; ++a) {
        const auto c = static_cast<unsigned char>(Prepared[a]);
        // A pixel of margin: a glyph's coverage may reach a pixel beyond its outline.
        const QRectF ink = FRawFont.boundingRect(FGlyph[c]);
        FInkLeft[c] = ink.left() - 1;
        FInkRight[c] = ink.right() + 1;
        FPrepared[c] = advanceKnown[c];
    }
    return true;
}

template <class Text>
int TPreparedGlyphs::VisibleLengthOf(Text text, qreal width) const {
    qreal x = FOrigin.x();
    int visible = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= CharCount || !FPrepared[c]) {
            return -1;
        }
        if (x + FInkLeft[c] < width) {
            visible = static_cast<int>(i) + 1;
        }
        x += FAdvance[c];
    }
    return visible;
}

template <class Text>
qreal TPreparedGlyphs::InkLeftFromOf(Text text, int index) const {
    qreal x = FOrigin.x();
    for (int i = 0; i < index && i < text.size(); ++i) {
        x += FAdvance[text[i].unicode() & (CharCount - 1)];
    }
    qreal left = x;
    for (qsizetype i = index; i < text.size(); ++i) {
        const char16_t c = text[i].unicode() & (CharCount - 1);
        left = std::min(left, x + FInkLeft[c]);
        x += FAdvance[c];
    }
    return left;
}

qreal TPreparedGlyphs::InkLeftFrom(QStringView text, int index) const {
    return InkLeftFromOf(text, index);
}

qreal TPreparedGlyphs::InkLeftFrom(QLatin1StringView text, int index) const {
    return InkLeftFromOf(text, index);
}

int TPreparedGlyphs::VisibleLength(QStringView text, qreal width) const {
    return VisibleLengthOf(text, width);
}

int TPreparedGlyphs::VisibleLength(QLatin1StringView text, qreal width) const {
    return VisibleLengthOf(text, width);
}

bool TPreparedGlyphs::DrawLeftAligned(QPainter& painter, const QRect& rect, const QString& text,
                                      int fromX) const {
    const qsizetype n = text.size();
    if (n > MaxLength) {
        return false;
    }
    std::array<quint32, MaxLength> glyphs;
    std::array<QPointF, MaxLength> positions;
    int drawn = 0;
    qreal x = FOrigin.x();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= CharCount || !FPrepared[c]) {
            return false;
        }
        // A glyph wholly beyond the right edge, or left of the region being painted, would be
        // clipped away: not drawn at all (a value label shows about seven of its eleven
        // characters, and a new value repaints the last one or two).
        if (x + FInkLeft[c] < rect.width() && x + FInkRight[c] > fromX) {
            glyphs[drawn] = FGlyph[c];
            positions[drawn] = QPointF(x, FOrigin.y());
            ++drawn;
        }
        x += FAdvance[c];
    }
    if (drawn == 0) {
        return true;
    }
    // One run, reused: setting its data copies nothing and allocates nothing.
    static QGlyphRun run;
    run.setRawFont(FRawFont);
    run.setRawData(glyphs.data(), positions.data(), drawn);
    painter.drawGlyphRun(QPointF(rect.topLeft()), run);
    return true;
}

}  // namespace platform
