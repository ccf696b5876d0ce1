#include "platform/widgets/TLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "platform/widgets/Fonts.h"
#include "platform/widgets/Hints.h"
#include "platform/widgets/PreparedGlyphs.h"
#include "platform/widgets/TPanel.h"

namespace platform {

namespace {

Qt::Alignment ToQt(TAlignment alignment) {
    switch (alignment) {
        case TAlignment::taRightJustify:
            return Qt::AlignRight;
        case TAlignment::taCenter:
            return Qt::AlignHCenter;
        case TAlignment::taLeftJustify:
            break;
    }
    return Qt::AlignLeft;
}

}  // namespace

TLabel::TLabel(QWidget* parent) : TGraphicControl(parent) {
    UpdateOpaque();
    AdjustBounds();
}

void TLabel::SetCaption(const QString& caption) {
    if (caption == FCaption) {
        return;
    }
    const int from = ChangedFrom(QStringView(caption));
    FCaption = caption;
    if (from >= 0) {
        CaptionChanged(from);
    }
}

void TLabel::SetCaption(QLatin1StringView caption) {
    if (FCaption == caption) {
        return;
    }
    const int from = ChangedFrom(caption);
    FCaption = caption;
    if (from >= 0) {
        CaptionChanged(from);
    }
}

// Only the label's own rectangle is repainted (see UpdateOpaque), and of a number label only
// the part from the first character that changed.
void TLabel::CaptionChanged(int from) {
    AdjustBounds();
    if (from > 0 && from < width()) {
        Repaint(QRect(from, 0, width() - from, height()));
    } else {
        Repaint(rect());
    }
}

void TLabel::Repaint(const QRect& part) {
    if (!FDrawnOnParent) {
        update(part);
    } else if (QWidget* parent = parentWidget(); parent != nullptr && isVisible()) {
        parent->update(part.intersected(rect()).translated(pos()));
    }
}

void TLabel::SetDrawnOnParent(bool drawn) {
    drawn = drawn && qobject_cast<const TPanel*>(parentWidget()) != nullptr;
    if (drawn == FDrawnOnParent) {
        return;
    }
    Repaint(rect());
    FDrawnOnParent = drawn;
    // Updates off: the toolkit then neither repaints the label on its own nor paints it when
    // its parent repaints; the parent's paint draws it instead.
    setUpdatesEnabled(!drawn);
    UpdateOpaque();
    Repaint(rect());
}

// A fixed-size, left-aligned number label cuts its caption off at its right edge; a caption
// that differs from the shown one only beyond that edge looks the same and needs no repaint
// (the last digits of a filtered value change at nearly every pass). One that differs from a
// character on looks the same left of that character's ink (and of the ink of all after it).
template <class Text>
int TLabel::ChangedFrom(Text caption) {
    if (FAutoSize || FAlignment != TAlignment::taLeftJustify || !TPreparedGlyphs::Enabled()) {
        return 0;
    }
    const TPreparedGlyphs* glyphs = Glyphs();
    if (glyphs == nullptr) {
        return 0;
    }
    const QStringView old(FCaption);
    const int shown = glyphs->VisibleLength(old, width());
    const int next = glyphs->VisibleLength(caption, width());
    if (shown < 0 || next < 0) {
        return 0;
    }
    int same = 0;
    while (same < shown && same < next && old[same].unicode() == caption[same].unicode()) {
        ++same;
    }
    if (same == shown && same == next) {
        return -1;
    }
    const qreal left = std::min(glyphs->InkLeftFrom(old, same), glyphs->InkLeftFrom(caption, same));
    return std::max(0, static_cast<int>(std::floor(left)));
}

const TPreparedGlyphs* TLabel::Glyphs() {
    if (!FGlyphsKnown) {
        FGlyphs = TPreparedGlyphs::For(QFont(font(), this), this);
        FGlyphsKnown = true;
    }
    return FGlyphs;
}

void TLabel::SetAutoSize(bool autoSize) {
    FAutoSize = autoSize;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment alignment) {
    FAlignment = alignment;
    Repaint(rect());
}

QColor TLabel::Color() const {
    if (FColor.isValid()) {
        return FColor;
    }
    if (auto* panel = qobject_cast<const TPanel*>(parentWidget())) {
        return panel->Color();
    }
    return palette().color(QPalette::Window);
}

void TLabel::SetColor(const QColor& color) {
    FColor = color;
    UpdateOpaque();
    Repaint(rect());
}

void TLabel::SetTransparent(bool transparent) {
    FTransparent = transparent;
    UpdateOpaque();
    Repaint(rect());
}

// A label that fills its whole rectangle with a solid colour covers what lies below it, so a new
// caption repaints the label alone and not the panel beneath (value labels change many times a
// second). The parent's colour, used when none is set, is always solid.
// A label drawn on its parent is never opaque to the toolkit, which would otherwise leave the
// parent's face under it unpainted.
void TLabel::UpdateOpaque() {
    setAttribute(Qt::WA_OpaquePaintEvent,
                 !FDrawnOnParent && !FTransparent && (!FColor.isValid() || FColor.alpha() == 255));
}

QString TLabel::FontName() const {
    return platform::FontName(this);
}
void TLabel::SetFontName(const QString& name) {
    platform::SetFontName(this, name);
}
int TLabel::FontSize() const {
    return platform::FontSize(this);
}
void TLabel::SetFontSize(int points) {
    platform::SetFontSize(this, points);
}
void TLabel::SetFontHeight(int pixels) {
    platform::SetFontHeight(this, pixels);
}
QColor TLabel::FontColor() const {
    return platform::FontColor(this);
}
void TLabel::SetFontColor(const QColor& color) {
    platform::SetFontColor(this, color);
}
void TLabel::SetFontBold(bool bold) {
    platform::SetFontBold(this, bold);
}
void TLabel::SetFixedPitch(bool fixed) {
    platform::SetFontFixedPitch(this, fixed);
}
void TLabel::SetHint(const QString& hint) {
    platform::SetHint(this, hint);
}
QString TLabel::Hint() const {
    return platform::Hint(this);
}
void TLabel::SetShowHint(bool show) {
    platform::SetShowHint(this, show);
}

// The toolkit measures an empty caption as one blank, so an empty label keeps its line height.
void TLabel::AdjustBounds() {
    if (!FAutoSize) {
        return;
    }
    const QFontMetrics metrics(font());
    const QString text = FCaption.isEmpty() ? QStringLiteral(" ") : FCaption;
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    int left = x();
    if (FAlignment == TAlignment::taRightJustify) {
        left = x() + this->width() - width;
    }
    setGeometry(left, y(), width, height);
}

void TLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Draw(painter, event->rect().left());
}

void TLabel::DrawOn(QPainter& painter, const QRegion& exposed) {
    const QRect place = geometry();
    int left = place.right() + 1;  // of the exposed part of the label
    for (const QRect& part : exposed) {
        if (part.intersects(place)) {
            left = std::min(left, part.left());
        }
    }
    if (left > place.right()) {
        return;
    }
    // Clipped as the label's own widget would be. The clip is replaced and the origin moved
    // back rather than the painter's state saved: the panel draws many labels in one paint,
    // and the paint's own region still bounds what is drawn.
    painter.setClipRect(place, Qt::ReplaceClip);
    painter.translate(place.topLeft());
    Draw(painter, std::max(0, left - place.left()));
    painter.translate(-place.topLeft());
}

void TLabel::Draw(QPainter& painter, int fromX) {
    if (!FTransparent) {
        painter.fillRect(rect(), Color());
    }
    if (FPen.style() == Qt::NoPen) {
        FPen = QPen(FontColor());
    }
    painter.setPen(FPen);  // no new pen per paint: a label's ink rarely changes
    // A left-aligned number, as the value labels show, is placed from glyphs laid out once.
    if (FAlignment == TAlignment::taLeftJustify && TPreparedGlyphs::Enabled()) {
        const TPreparedGlyphs* glyphs = Glyphs();
        if (glyphs != nullptr && glyphs->DrawLeftAligned(painter, rect(), FCaption, fromX)) {
            return;
        }
    }
    painter.setFont(font());
    painter.drawText(rect(), ToQt(FAlignment) | Qt::AlignTop | Qt::TextSingleLine, FCaption);
}

void TLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
            FGlyphsKnown = false;
            AdjustBounds();
            Repaint(rect());
            break;
        case QEvent::PaletteChange:
            FPen = QPen(Qt::NoPen);
            Repaint(rect());
            break;
        case QEvent::ParentChange:
            // Only a panel draws its labels; under anything else the label draws itself again.
            if (qobject_cast<const TPanel*>(parentWidget()) == nullptr) {
                SetDrawnOnParent(false);
            }
            break;
        default:
            break;
    }
    TGraphicControl::changeEvent(event);
}

// The toolkit clears the places a widget left or uncovered, but does not paint the new place of
// one whose updates are off: a label drawn on its parent asks the parent for it.
void TLabel::moveEvent(QMoveEvent* event) {
    if (FDrawnOnParent) {
        Repaint(rect());
    }
    TGraphicControl::moveEvent(event);
}

void TLabel::resizeEvent(QResizeEvent* event) {
    if (FDrawnOnParent) {
        Repaint(rect());
    }
    TGraphicControl::resizeEvent(event);
}

void TLabel::showEvent(QShowEvent* event) {
    if (FDrawnOnParent) {
        Repaint(rect());
    }
    TGraphicControl::showEvent(event);
}

void TLabel::hideEvent(QHideEvent* event) {
    if (FDrawnOnParent && parentWidget() != nullptr) {
        parentWidget()->update(geometry());
    }
    TGraphicControl::hideEvent(event);
}

// A label takes the mouse for itself: a press on it is not a press on the panel behind it.
void TLabel::mousePressEvent(QMouseEvent* event) {
    FClickPending = event->button() == Qt::LeftButton;
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit DblClick();
    }
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && FClickPending &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        FClickPending = false;
    }
    if (click) {
        emit Click();
    }
}

}  // namespace platform
