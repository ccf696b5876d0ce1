/*
 * Builds the column of one binary module and wires its clicks to the main form. Build stores the
 * module's identity first, because the channel rows derive their tags, hints and click handling
 * from it. The widget pointers are null until Build has run, so SetTitle and the refresh thread
 * come after it. Later colour changes of the channel and WD lamps come from that thread, through
 * the public fields.
 */
#include "iod_u/TIOBlock.h"

#include "iod_u/RackPlan.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TForm1.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TLamp.h"

namespace iod_u {

namespace {

// Eight rows fit above the power lamps: row 7 starts at 60 + 12 * 7 = 144, and the power lamps sit
// at 156.
constexpr int FirstRowTop = 60;
constexpr int RowPitch = 12;

platform::TLabel* SmallLabel(QWidget* parent, int left, int top, const QString& caption, int size) {
    auto* label = new platform::TLabel(parent);
    label->move(left, top);
    label->SetCaption(caption);
    label->SetFontName("Small Fonts");
    label->SetFontColor(platform::clBlue);
    label->SetFontSize(size);
    return label;
}

platform::TPanel* PowerLamp(QWidget* parent, int left, const char* hint) {
    platform::TPanel* lamp = new platform::TLamp(parent, left, 156, platform::clLime);
    lamp->SetShowHint(true);
    lamp->SetHint(hint);
    return lamp;
}

}  // namespace

TIOBlock::TIOBlock(QWidget* parent) : platform::TPanel(parent) {}

void TIOBlock::Build(int column, int module, bool output) {
    FModule = module;
    // Kept in 8 bits: with 16 channels a module, module 15 starts at 240 and ends at 255, while
    // module 16 would wrap to 0.
    FFirstChannel = static_cast<uint8_t>(module * ChannelCount);
    FOutput = output;

    setGeometry(column * ColumnPitch, 0, ColumnWidth, RackHeight);
    SetShowHint(true);
    SetHint((output ? "Binary Output " : "Binary Input ") + QString::number(module));

    FTitle = new platform::TLabel(this);
    FTitle->move(5, 20);
    FTitle->SetFontColor(platform::clBlue);
    FTitle->SetFontSize(10);

    FFooter = new platform::TPanel(this);
    FFooter->setGeometry(0, 200, ColumnWidth, 23);
    FFooter->SetBevelInner(platform::TBevelCut::bvLowered);
    FFooter->SetBevelOuter(platform::TBevelCut::bvRaised);

    for (int n = 0; n < 8; ++n) {
        BuildChannel(n, 3, 11, n, platform::clGray);
    }
    if (output) {
        // These widgets exist on output modules alone; on an input module their pointers stay
        // null, so code that reaches for FWDLamp must know which kind it has.
        F5VLabel = SmallLabel(this, 2, 158, "5V", 4);
        F5VLamp = PowerLamp(this, 11, "Power +5V");
        FWDLabel = SmallLabel(this, 2, 170, "WD", 4);
        FWDLamp = new platform::TLamp(this, 11, 168, platform::clBtnFace);
        FWDLamp->SetShowHint(true);
        FWDLamp->SetHint("WD");
        connect(FWDLamp, &platform::TPanel::Click, this, [this] {
            if (Form1 != nullptr) {
                Form1->WDClick(FWDLamp);
            }
        });
        F24VLabel = SmallLabel(this, 35, 158, "24V", 3);
        F24VLamp = PowerLamp(this, 24, "Power +24V");
    }
    // The second half starts again at row 0 in the right-hand place, so channel 8 stands level
    // with channel 0 and channel 15 with channel 7.
    for (int n = 8; n < ChannelCount; ++n) {
        BuildChannel(n, 36, 24, n - 8, platform::clRed);
    }
}

void TIOBlock::BuildChannel(int n, int labelLeft, int lampLeft, int row, const QColor& color) {
    const int top = FirstRowTop + RowPitch * row;
    FChannelLabels[n] = SmallLabel(this, labelLeft, top, QString::number(n), 6);

    platform::TPanel* lamp = new platform::TLamp(this, lampLeft, top, color);
    // The tag is the channel number across the modules of this kind, which OutMouseDown reads back
    // to choose the output: module 2, lamp 5 gives 32 + 5 = 37.
    lamp->Tag = static_cast<uint8_t>(FFirstChannel + n);
    lamp->SetShowHint(true);
    const TStringList& names = FOutput ? BinaryOutputNames : BinaryInputNames;
    lamp->SetHint(QString::fromStdString(ChannelHint(names, lamp->Tag)));
    // Input lamps get no handler, so pressing one does nothing.
    if (FOutput) {
        connect(lamp, &platform::TPanel::MouseDown, this, [lamp](Qt::MouseButton button) {
            if (Form1 != nullptr) {
                Form1->OutMouseDown(lamp, button);
            }
        });
    }
    FLamps[n] = lamp;
}

void TIOBlock::SetTitle(const QString& text) {
    FTitle->SetCaption(text);
}

}  // namespace iod_u
