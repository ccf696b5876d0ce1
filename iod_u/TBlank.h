#pragma once

#include "platform/widgets/TPanel.h"

namespace iod_u {

// A column without a module: the toolkit's plain raised panel.
class TBlank : public platform::TPanel {
    Q_OBJECT

  public:
    explicit TBlank(QWidget* parent);

    void Place(int column);
};

}  // namespace iod_u
