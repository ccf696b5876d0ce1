/*
 * Keeps a control's hint and its show flag as dynamic properties on the widget, and rebuilds the
 * tool tip from both when either is set here.
 */
#include "platform/widgets/Hints.h"

#include <QVariant>
#include <QWidget>

namespace platform {

namespace {

const char* const HintProperty = "omniHint";
const char* const ShowHintProperty = "omniShowHint";

void ApplyHint(QWidget* control) {
    control->setToolTip(ShowHint(control) ? Hint(control) : QString());
}

}  // namespace

void SetHint(QWidget* control, const QString& hint) {
    control->setProperty(HintProperty, hint);
    ApplyHint(control);
}

QString Hint(const QWidget* control) {
    return control->property(HintProperty).toString();
}

void SetShowHint(QWidget* control, bool show) {
    control->setProperty(ShowHintProperty, show);
    ApplyHint(control);
}

bool ShowHint(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        QVariant show = w->property(ShowHintProperty);
        // An invalid value means the flag was not set on this widget. An explicit false on a near
        // ancestor therefore ends the search and wins over a true further up.
        if (show.isValid()) {
            return show.toBool();
        }
    }
    return false;
}

}  // namespace platform
