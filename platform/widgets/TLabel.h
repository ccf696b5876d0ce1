#pragma once

#include <QColor>
#include <QPen>
#include <QString>

#include "platform/widgets/TGraphicControl.h"

class QPainter;
class QRegion;

namespace platform {

class TPreparedGlyphs;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The toolkit's label: a caption drawn on the parent's face, sized to its text unless AutoSize
// is off; its background is its Color (the parent's face unless set) or nothing when Transparent.
class TLabel : public TGraphicControl {
    Q_OBJECT

  public:
    explicit TLabel(QWidget* parent);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    // The same without building a QString: an unchanged caption costs a comparison, a changed
    // one reuses the caption's storage when it is large enough.
    void SetCaption(QLatin1StringView caption);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);

    // Unset, the label shows its parent's face (the toolkit's ParentColor).
    QColor Color() const;
    void SetColor(const QColor& color);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);

    QString FontName() const;
    void SetFontName(const QString& name);
    int FontSize() const;
    void SetFontSize(int points);
    void SetFontHeight(int pixels);
    QColor FontColor() const;
    void SetFontColor(const QColor& color);
    void SetFontBold(bool bold);
    void SetFixedPitch(bool fixed);

    void SetHint(const QString& hint);
    QString Hint() const;
    void SetShowHint(bool show);

    // A label drawn on its parent panel's face by the panel's own paint, not as a widget of its
    // own: many labels that change together (a module's value labels) then cost the panel one
    // paint instead of one each. It still takes the mouse and shows its hint as before. Only a
    // label whose parent is a TPanel can be drawn so; it lies below the panel's other children.
    void SetDrawnOnParent(bool drawn);
    bool DrawnOnParent() const { return FDrawnOnParent; }
    // Draws the label where it lies on its parent; exposed is what is being painted, in the
    // parent's coordinates. The panel's paint calls it. It replaces the painter's clip.
    void DrawOn(QPainter& painter, const QRegion& exposed);

    int Tag = 0;

  signals:
    void Click();
    void DblClick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void AdjustBounds();
    void UpdateOpaque();
    // Draws the label on painter, whose origin is the label's top left corner, from x = fromX on.
    void Draw(QPainter& painter, int fromX);
    // Repaints part of the label (its own coordinates): the label itself, or the parent's face
    // under it when the label is drawn on its parent.
    void Repaint(const QRect& part);
    // Repaints from x = from on (0: the whole label).
    void CaptionChanged(int from);
    // From where the label looks different with caption: 0 for the whole label, -1 when it
    // looks the same.
    template <class Text>
    int ChangedFrom(Text caption);
    const TPreparedGlyphs* Glyphs();

    QString FCaption;
    bool FAutoSize = true;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    QColor FColor;  // invalid: the parent's colour
    bool FTransparent = false;
    bool FClickPending = false;
    bool FDrawnOnParent = false;
    // The prepared glyphs of the label's font, looked up at the first paint after a font change.
    const TPreparedGlyphs* FGlyphs = nullptr;
    bool FGlyphsKnown = false;
    QPen FPen{Qt::NoPen};  // of the font colour; NoPen until the first paint after a change
};

}  // namespace platform
