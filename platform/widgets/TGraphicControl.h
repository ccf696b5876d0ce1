#pragma once

#include <QWidget>

namespace platform {

// A control that the toolkit paints on its parent's face (labels, images): it lies below every
// panel and button of the same parent, whenever those were made, and above the graphic controls
// made before it.
class TGraphicControl : public QWidget {
    Q_OBJECT

  public:
    explicit TGraphicControl(QWidget* parent);
};

}  // namespace platform
