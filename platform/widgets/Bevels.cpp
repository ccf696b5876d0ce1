/*
 * Draws one-pixel rings from the edge of a rectangle inward and returns what is left, so calls can
 * be chained.
 */
#include "platform/widgets/Bevels.h"

#include <QPainter>

namespace platform {

QRect Frame3D(QPainter& painter, QRect rect, const QColor& topColor, const QColor& bottomColor,
              int width) {
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        const int l = rect.left();
        const int t = rect.top();
        const int r = rect.right();
        const int b = rect.bottom();
        // A QRect built from two points includes both, so stopping at r - 1 leaves the top-right
        // pixel to bottomColor.
        painter.fillRect(QRect(QPoint(l, t), QPoint(r - 1, t)), topColor);
        painter.fillRect(QRect(QPoint(l, t), QPoint(l, b - 1)), topColor);
        painter.fillRect(QRect(QPoint(r, t), QPoint(r, b)), bottomColor);
        painter.fillRect(QRect(QPoint(l, b), QPoint(r, b)), bottomColor);
        rect.adjust(1, 1, -1, -1);
    }
    return rect;
}

}  // namespace platform
