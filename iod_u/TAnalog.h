#pragma once

#include <array>
#include <cstdint>

#include <QRect>

#include "iod_u/RackGeometry.h"
#include "iod_u/RackPlan.h"
#include "platform/widgets/TPanel.h"

namespace platform {
class TButton;
class TLabel;
class TTimer;
}  // namespace platform

namespace iod_u {

class TThreadStavAnal;

// The column of one ZAL-1 analog module: title and eight value labels. Its calibration editor is
// built beyond the column's right edge, where the 46-pixel width cuts it off until the editor
// opens and widens the panel.
class TAnalog : public platform::TPanel {
    Q_OBJECT

  public:
    static constexpr int StepCount = 6;

    // Where channel label i of the column sits and its font; opening the editor moves and
    // enlarges one label, closing it puts the label back.
    static QRect ChannelLabelRect(int channel) {
        const TPlace place = AnalogLabelPlace(channel);
        return {place.Left, place.Top, AnalogLabelWidth, AnalogLabelHeight};
    }
    static constexpr const char* ChannelLabelFont = "Small Fonts";
    static constexpr int ChannelLabelFontSize = 7;

    explicit TAnalog(QWidget* parent);
    // Stops and joins the acquisition thread before the panel's controls go.
    ~TAnalog() override;

    void Build(int32_t column, int32_t module);

    // The editor's step, Zero and repeat-timer handlers.
    void IncMouseDown(QObject* sender, Qt::MouseButton button);
    void IncMouseUp(QObject* sender, Qt::MouseButton button);
    void DecMouseDown(QObject* sender, Qt::MouseButton button);
    void DecMouseUp(QObject* sender, Qt::MouseButton button);
    void ZeroMouseDown(QObject* sender, Qt::MouseButton button);
    void IncTimerTimer(QObject* sender);
    void DecTimerTimer(QObject* sender);

    platform::TLabel* FTitle = nullptr;
    platform::TPanel* FFooter = nullptr;
    int32_t FModule = 0;
    std::array<platform::TLabel*, AnalogModuleChannelCount> FChannelLabels{};
    platform::TPanel* FCloseButton = nullptr;
    platform::TLabel* FCoefNumberLabel = nullptr;
    platform::TLabel* FCoefValueLabel = nullptr;
    platform::TLabel* FValueLabel = nullptr;
    platform::TLabel* FOffsetLabel = nullptr;
    platform::TPanel* FEditorPanel = nullptr;
    std::array<platform::TButton*, StepCount> FIncButtons{};
    std::array<platform::TButton*, StepCount> FDecButtons{};
    platform::TButton* FZeroButton = nullptr;
    platform::TPanel* FPanel = nullptr;
    platform::TLabel* FDisplay = nullptr;
    TThreadStavAnal* FThread = nullptr;
    platform::TTimer* FIncTimer = nullptr;
    platform::TTimer* FDecTimer = nullptr;

  private:
    void BuildEditor();
    void BuildChannelLabels();
    // The module's acquisition thread, kept in FThread; the last step of Build.
    void StartAcquisition();
};

}  // namespace iod_u
