/*
 * Makes the panel a lamp by fixing its two bevels, size and starting colour.
 */
#include "platform/widgets/TLamp.h"

namespace platform {

TLamp::TLamp(QWidget* parent, int left, int top, const QColor& color) : TPanel(parent) {
    SetBevelInner(TBevelCut::bvLowered);
    SetBevelOuter(TBevelCut::bvRaised);
    setGeometry(left, top, Size, Size);
    SetColor(color);
}

}  // namespace platform
