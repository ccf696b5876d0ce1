#pragma once

#include <QWidget>
#include <array>

#include "iod_u/RackPlan.h"

namespace platform {
class TLabel;
class TTimer;
}  // namespace platform

namespace iod_u {

class TAnalog;
class TBlank;
class TIOBlock;
class TLogoPanel;
class TPel;

// The main window: the rack of module columns. The program entry constructs it (the designed
// form), sets Form1, calls FormCreate, shows it and runs the loop; FormDestroy runs when the
// program ends, before the form is deleted.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    TForm1();

    // The form's handlers, in the order of their declaration in the design.
    void FormCreate();
    void WDClick(QObject* sender);
    void OutMouseDown(QObject* sender, Qt::MouseButton button);
    void Timer1Timer(QObject* sender);
    void AnalDisplDblClick(QObject* sender);
    void CloseAnalButtonClick(QObject* sender);
    void FormDestroy();

    // The window's position and the size of its client area; the border stays fixed.
    int Left() const;
    void SetLeft(int left);
    int Top() const;
    int ClientWidth() const { return width(); }
    void SetClientWidth(int width);
    int ClientHeight() const { return height(); }
    void SetClientHeight(int height);

    platform::TTimer* Timer1 = nullptr;
    platform::TLabel* Label2 = nullptr;
    std::array<TIOBlock*, InputSlotCount> InputBlocks{};
    std::array<TIOBlock*, OutputSlotCount> OutputBlocks{};
    std::array<TAnalog*, AnalogSlotCount> AnalogPanels{};

  private:
    void ReadBaseFile();
    void ReadCalibration();
    void ReadTuning();
    void BuildNames();
    void BuildRack();
    // The refresh thread of one binary module and the connection monitor.
    void StartRefreshThread(TIOBlock* block);
    void StartConnectionMonitor();
};

extern TForm1* Form1;
extern TLogoPanel* LogoPanel;
extern TPel* LinkPanel;
extern std::array<TBlank*, ColumnCount> BlankPanels;

}  // namespace iod_u
