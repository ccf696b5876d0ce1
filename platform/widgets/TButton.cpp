/*
 * Paints a push button by hand and turns mouse events into signals. The press and release handlers
 * keep FDown, which paintEvent reads to choose the sunken or raised frame and to shift the caption
 * by one pixel.
 */
#include "platform/widgets/TButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/widgets/Bevels.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/Fonts.h"
#include "platform/widgets/Hints.h"

namespace platform {

TButton::TButton(QWidget* parent) : QWidget(parent) {
    // The two frame rings and the face fill together cover the whole rectangle, so Qt need not
    // clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(DefaultWidth, DefaultHeight);
    show();
}

void TButton::SetCaption(const QString& caption) {
    FCaption = MapSymbolText(caption);
    update();
}

void TButton::SetFontName(const QString& name) {
    platform::SetFontName(this, name);
}
void TButton::SetFontSize(int points) {
    platform::SetFontSize(this, points);
}
void TButton::SetHint(const QString& hint) {
    platform::SetHint(this, hint);
}
QString TButton::Hint() const {
    return platform::Hint(this);
}
void TButton::SetShowHint(bool show) {
    platform::SetShowHint(this, show);
}

void TButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect face = rect();
    if (FDown) {
        face = Frame3D(painter, face, cl3DDkShadow, cl3DDkShadow, 1);
        face = Frame3D(painter, face, clBtnShadow, clBtnShadow, 1);
    } else {
        face = Frame3D(painter, face, clBtnHighlight, cl3DDkShadow, 1);
        face = Frame3D(painter, face, cl3DLight, clBtnShadow, 1);
    }
    painter.fillRect(face, clBtnFace);
    // Button texts are drawn in the system's button text colour, whatever the font colour.
    painter.setPen(clBtnText);
    painter.setFont(font());
    painter.drawText(FDown ? rect().translated(1, 1) : rect(), Qt::AlignCenter, FCaption);
}

void TButton::mousePressEvent(QMouseEvent* event) {
    FDown = true;
    update();
    emit MouseDown(event->button());
}

void TButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a quick pair as a double click, so without this the second
    // press would emit no MouseDown.
    mousePressEvent(event);
}

void TButton::mouseReleaseEvent(QMouseEvent* event) {
    // buttons() holds what is still down after this release: with left and right held, letting go
    // of left leaves the button sunken.
    if (event->buttons() == Qt::NoButton) {
        FDown = false;
        update();
    }
    emit MouseUp(event->button());
}

}  // namespace platform
