#include "iod_u/TIOBlock.h"

#include "iod_u/RackGeometry.h"
#include "iod_u/RackPlan.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TForm1.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TLamp.h"

namespace iod_u {

namespace {

platform::TLabel* SmallLabel(QWidget* parent, int left, int top, const QString& caption, int size) {
    auto* label = new platform::TLabel(parent);
    label->move(left, top);
    label->SetCaption(caption);
    label->SetFontName("Small Fonts");
    label->SetFontColor(platform::clBlue);
    label->SetFontSize(size);
    return label;
}

platform::TPanel* PowerLamp(QWidget* parent, TPlace place, const char* hint) {
    platform::TPanel* lamp = new platform::TLamp(parent, place.Left, place.Top, platform::clLime);
    lamp->SetShowHint(true);
    lamp->SetHint(hint);
    return lamp;
}

}  // namespace

TIOBlock::TIOBlock(QWidget* parent) : platform::TPanel(parent) {}

void TIOBlock::Build(int column, int module, bool output) {
    FModule = module;
    FFirstChannel = static_cast<uint8_t>(module * ChannelCount);
    FOutput = output;

    setGeometry(column * ColumnPitch, 0, ColumnWidth, RackHeight);
    SetShowHint(true);
    SetHint((output ? "Binary Output " : "Binary Input ") + QString::number(module));

    FTitle = new platform::TLabel(this);
    FTitle->move(TitlePlace.Left, TitlePlace.Top);
    FTitle->SetFontColor(platform::clBlue);
    FTitle->SetFontSize(10);

    FFooter = new platform::TPanel(this);
    FFooter->setGeometry(0, FooterTop, ColumnWidth, FooterHeight);
    FFooter->SetBevelInner(platform::TBevelCut::bvLowered);
    FFooter->SetBevelOuter(platform::TBevelCut::bvRaised);

    for (int n = 0; n < 8; ++n) {
        BuildChannel(n, platform::clGray);
    }
    if (output) {
        F5VLabel = SmallLabel(this, Power5VLetters.Left, Power5VLetters.Top, "5V", 4);
        F5VLamp = PowerLamp(this, Power5VPlace, "Power +5V");
        FWDLabel = SmallLabel(this, WDLetters.Left, WDLetters.Top, "WD", 4);
        FWDLamp = new platform::TLamp(this, WDPlace.Left, WDPlace.Top, platform::clBtnFace);
        FWDLamp->SetShowHint(true);
        FWDLamp->SetHint("WD");
        connect(FWDLamp, &platform::TPanel::Click, this, [this] {
            if (Form1 != nullptr) {
                Form1->WDClick(FWDLamp);
            }
        });
        F24VLabel = SmallLabel(this, Power24VLetters.Left, Power24VLetters.Top, "24V", 3);
        F24VLamp = PowerLamp(this, Power24VPlace, "Power +24V");
    }
    for (int n = 8; n < ChannelCount; ++n) {
        BuildChannel(n, platform::clRed);
    }
}

void TIOBlock::BuildChannel(int n, const QColor& color) {
    const TPlace number = BinaryNumberPlace(n);
    FChannelLabels[n] = SmallLabel(this, number.Left, number.Top, QString::number(n), 6);

    const TPlace place = BinaryLampPlace(n);
    platform::TPanel* lamp = new platform::TLamp(this, place.Left, place.Top, color);
    lamp->Tag = static_cast<uint8_t>(FFirstChannel + n);
    lamp->SetShowHint(true);
    const TStringList& names = FOutput ? BinaryOutputNames : BinaryInputNames;
    lamp->SetHint(QString::fromStdString(ChannelHint(names, lamp->Tag)));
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
