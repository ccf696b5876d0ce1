#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "platform/widgets/Colors.h"

namespace platform {

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// The toolkit's panel: a face in its Color inside an outer and an inner bevel, both drawn here so
// the look does not depend on the Qt style; an optional caption in the middle; a Tag.
class TPanel : public QWidget {
    Q_OBJECT

  public:
    explicit TPanel(QWidget* parent = nullptr);

    QColor Color() const { return FColor; }
    // Setting the colour a control already has schedules no repaint: refresh passes set every
    // lamp many times a second.
    void SetColor(const QColor& color);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    int BevelWidth() const { return FBevelWidth; }
    void SetBevelOuter(TBevelCut cut);
    void SetBevelInner(TBevelCut cut);
    void SetBevelWidth(int width);

    void SetHint(const QString& hint);
    QString Hint() const;
    void SetShowHint(bool show);

    void SetFontColor(const QColor& color);
    void SetFontSize(int points);
    void SetFontBold(bool bold);

    int Tag = 0;

  signals:
    void Click();
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRect FaceRect() const;

    QColor FColor = clBtnFace;
    QString FCaption;
    TBevelCut FBevelOuter = TBevelCut::bvRaised;
    TBevelCut FBevelInner = TBevelCut::bvNone;
    int FBevelWidth = 1;
    bool FClickPending = false;  // a left press began here; its release inside is a click
};

}  // namespace platform
