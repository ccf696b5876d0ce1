#pragma once

#include "platform/widgets/TPanel.h"

namespace platform {

// A lamp: a 10 x 10 panel, outer bevel raised, inner lowered, no caption; its Color is the state
// it shows.
class TLamp : public TPanel {
    Q_OBJECT

  public:
    static constexpr int Size = 10;
    TLamp(QWidget* parent, int left, int top, const QColor& color);
};

}  // namespace platform
