#pragma once

#include <QString>

class QWidget;

namespace platform {

// Hint and ShowHint of a control, shown as its tool tip. A control without a hint of its own
// leaves the tool tip event to its parent, so the parent's hint shows there. ShowHint that was
// never set follows the parent's.
void SetHint(QWidget* control, const QString& hint);
QString Hint(const QWidget* control);
void SetShowHint(QWidget* control, bool show);
bool ShowHint(const QWidget* control);

}  // namespace platform
