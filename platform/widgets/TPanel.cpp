#include "platform/widgets/TPanel.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "platform/widgets/Bevels.h"
#include "platform/widgets/Fonts.h"
#include "platform/widgets/Hints.h"
#include "platform/widgets/TLabel.h"

namespace platform {

namespace {

QRect DrawBevel(QPainter& painter, QRect rect, TBevelCut cut, int width) {
    switch (cut) {
        case TBevelCut::bvRaised:
            return Frame3D(painter, rect, clBtnHighlight, clBtnShadow, width);
        case TBevelCut::bvLowered:
            return Frame3D(painter, rect, clBtnShadow, clBtnHighlight, width);
        case TBevelCut::bvNone:
            break;
    }
    return rect;
}

}  // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    show();
}

void TPanel::SetColor(const QColor& color) {
    if (color == FColor) {
        return;
    }
    FColor = color;
    const QRect face = FaceRect();
    update(face.isValid() ? face : rect());  // the bevels stay as they are
}

// Inside both bevels, as paintEvent leaves it for the face; empty when the bevels fill the panel.
QRect TPanel::FaceRect() const {
    const int inset = (FBevelOuter != TBevelCut::bvNone ? FBevelWidth : 0) +
                      (FBevelInner != TBevelCut::bvNone ? FBevelWidth : 0);
    return rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::SetCaption(const QString& caption) {
    if (caption == FCaption) {
        return;
    }
    FCaption = caption;
    update();
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    FBevelOuter = cut;
    update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
    FBevelInner = cut;
    update();
}

void TPanel::SetBevelWidth(int width) {
    FBevelWidth = width;
    update();
}

void TPanel::SetHint(const QString& hint) {
    platform::SetHint(this, hint);
}
QString TPanel::Hint() const {
    return platform::Hint(this);
}
void TPanel::SetShowHint(bool show) {
    platform::SetShowHint(this, show);
}
void TPanel::SetFontColor(const QColor& color) {
    platform::SetFontColor(this, color);
}
void TPanel::SetFontSize(int points) {
    platform::SetFontSize(this, points);
}
void TPanel::SetFontBold(bool bold) {
    platform::SetFontBold(this, bold);
}

void TPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QRect rect = FaceRect();
    // A lamp's new colour repaints its face alone: the bevels lie outside the clip then.
    if (!rect.isValid() || !rect.contains(event->rect())) {
        rect = DrawBevel(painter, this->rect(), FBevelOuter, FBevelWidth);
        rect = DrawBevel(painter, rect, FBevelInner, FBevelWidth);
    }
    painter.fillRect(rect, FColor);
    if (!FCaption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect, Qt::AlignCenter, FCaption);
    }
    // The labels drawn on this face, in the order they were made: a later one lies above.
    for (QObject* child : children()) {
        auto* label = qobject_cast<TLabel*>(child);
        if (label != nullptr && label->DrawnOnParent() && !label->isHidden()) {
            label->DrawOn(painter, event->region());
        }
    }
}

void TPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FClickPending = true;
    }
    emit MouseDown(event->button());
}

// The second press of a double click is a mouse down as well, but its release is no click.
void TPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    emit MouseDown(event->button());
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && FClickPending &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        FClickPending = false;
    }
    emit MouseUp(event->button());
    if (click) {
        emit Click();
    }
}

}  // namespace platform
