#include "platform/widgets/TGraphicControl.h"

namespace platform {

TGraphicControl::TGraphicControl(QWidget* parent) : QWidget(parent) {
    if (parent != nullptr) {
        // children() runs from the bottom of the stack to the top: go just below the lowest
        // sibling that is not a graphic control.
        const QObjectList siblings = parent->children();
        for (QObject* sibling : siblings) {
            auto* widget = qobject_cast<QWidget*>(sibling);
            if (widget != nullptr && widget != this && !widget->isWindow() &&
                qobject_cast<TGraphicControl*>(widget) == nullptr) {
                stackUnder(widget);
                break;
            }
        }
    }
    show();
}

}  // namespace platform
