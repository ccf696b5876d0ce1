#pragma once

#include "platform/widgets/TPanel.h"

namespace platform {
class TLabel;
}  // namespace platform

namespace iod_u {

// Column 2: the link interface module, TEK-1 (network) or PEL-1 (serial) by the router file's
// medium, with its Connect and Run lamps and the operator's Exit command.
class TPel : public platform::TPanel {
    Q_OBJECT

  public:
    explicit TPel(QWidget* parent);

    void Build(int column);
    void ExitClick(QObject* sender);

    platform::TLabel* FTitle = nullptr;
    platform::TPanel* FFooter = nullptr;
    platform::TLabel* FRunLetter = nullptr;
    platform::TLabel* FConnectLetter = nullptr;
    platform::TPanel* FRunLamp = nullptr;
    platform::TPanel* FConnectLamp = nullptr;
    platform::TLabel* FExitLabel = nullptr;
};

}  // namespace iod_u
