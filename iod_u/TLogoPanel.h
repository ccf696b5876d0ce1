#pragma once

#include "platform/widgets/TPanel.h"

namespace platform {
class TImage;
class TLabel;
}  // namespace platform

namespace iod_u {

// Columns 0 and 1: the product name, the words of its middle part and the LOGO picture.
class TLogoPanel : public platform::TPanel {
    Q_OBJECT

  public:
    explicit TLogoPanel(QWidget* parent);

    void Build(int column);

    platform::TLabel* FWord1 = nullptr;
    platform::TLabel* FWord2 = nullptr;
    platform::TLabel* FWord3 = nullptr;
    platform::TLabel* FInitial1 = nullptr;
    platform::TLabel* FRest1 = nullptr;
    platform::TLabel* FInitial2 = nullptr;
    platform::TLabel* FRest2 = nullptr;
    platform::TLabel* FInitial3 = nullptr;
    platform::TLabel* FRest3 = nullptr;
    platform::TImage* FPicture = nullptr;
};

}  // namespace iod_u
