#pragma once

#include <array>
#include <cstdint>

#include "iod_u/RackPlan.h"
#include "platform/widgets/TPanel.h"

namespace platform {
class TLabel;
}  // namespace platform

namespace iod_u {

class TThreadStav;

// The column of one binary module, a ZEB-1 input or a ZAR-1 output module: title, channel
// numbers and 16 lamps; an output module also shows the power lamps and the watchdog relay.
class TIOBlock : public platform::TPanel {
    Q_OBJECT

  public:
    static constexpr int ChannelCount = BinaryModuleChannelCount;

    explicit TIOBlock(QWidget* parent);

    void Build(int column, int module, bool output);
    void SetTitle(const QString& text);

    int32_t FModule = 0;
    uint8_t FFirstChannel = 0;
    bool FOutput = false;
    platform::TLabel* FTitle = nullptr;
    std::array<platform::TLabel*, ChannelCount> FChannelLabels{};
    platform::TLabel* F5VLabel = nullptr;
    platform::TLabel* F24VLabel = nullptr;
    platform::TLabel* FWDLabel = nullptr;
    platform::TPanel* F5VLamp = nullptr;
    platform::TPanel* F24VLamp = nullptr;
    platform::TPanel* FWDLamp = nullptr;
    std::array<platform::TPanel*, ChannelCount> FLamps{};
    platform::TPanel* FFooter = nullptr;
    TThreadStav* FThread = nullptr;

  private:
    void BuildChannel(int n, const QColor& color);
};

}  // namespace iod_u
