#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace platform {

// One bevel ring of the given width on the edge of rect, the toolkit's way: the top and left
// lines in topColor, the right and bottom lines (with the top-right and bottom-left corners) in
// bottomColor. Returns the rectangle inside the ring.
QRect Frame3D(QPainter& painter, QRect rect, const QColor& topColor, const QColor& bottomColor,
              int width);

}  // namespace platform
