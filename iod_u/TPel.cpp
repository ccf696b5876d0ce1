#include "iod_u/TPel.h"

#include <string>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/Switches.h"
#include "Global/ini/TIniFile.h"
#include "iod_u/RackColumns.h"
#include "iod_u/RackGeometry.h"
#include "iod_u/RackPlan.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TLamp.h"

namespace iod_u {

namespace {

platform::TLabel* Letters(QWidget* parent, int left, int top, const char* caption) {
    auto* label = new platform::TLabel(parent);
    label->move(left, top);
    label->SetCaption(caption);
    label->SetFontName("Small Fonts");
    label->SetFontColor(platform::clBlue);
    label->SetFontSize(6);
    return label;
}

}  // namespace

TPel::TPel(QWidget* parent) : platform::TPanel(parent) {}

void TPel::Build(int column) {
    setGeometry(column * ColumnPitch, 0, ColumnWidth, RackHeight);
    SetShowHint(true);

    FExitLabel = new platform::TLabel(this);
    FExitLabel->move(10, 50);
    FExitLabel->SetFontColor(platform::clRed);
    FExitLabel->SetCaption("Exit");
    FExitLabel->SetShowHint(true);
    FExitLabel->SetHint("Exit program omniKVTlink");
    connect(FExitLabel, &platform::TLabel::Click, this, [this] { ExitClick(FExitLabel); });
    FExitLabel->setVisible(Global::ExitButtonEnable);

    FTitle = new platform::TLabel(this);
    FTitle->move(5, 20);
    FTitle->SetFontColor(platform::clBlue);
    FTitle->SetFontSize(10);

    // Only the first character names the medium, and only in lower case.
    const std::string medium =
        Global::TIniFile(Global::RouterName).ReadString("General", "Medium", "Incorrect Medium");
    const char kind = medium.empty() ? '\0' : medium.front();
    if (kind == 'e') {
        SetHint("TEK-1");
        FTitle->SetCaption(QString::fromUtf8(LinkTitle(medium)));
    } else if (kind == 's') {
        SetHint("PEL-1");
        FTitle->SetCaption(QString::fromUtf8(LinkTitle(medium)));
    } else {
        Global::WriteLog("Define incorrect medium" + medium);
    }

    FFooter = new platform::TPanel(this);
    FFooter->setGeometry(0, 200, ColumnWidth, 23);
    FFooter->SetBevelInner(platform::TBevelCut::bvLowered);
    FFooter->SetBevelOuter(platform::TBevelCut::bvRaised);

    FConnectLetter = Letters(this, ConnectLetters.Left, ConnectLetters.Top,
                             kind == 'e'   ? " C"
                             : kind == 's' ? " S"
                                           : "");
    FConnectLamp =
        new platform::TLamp(this, ConnectPlace.Left, ConnectPlace.Top, platform::clYellow);
    FConnectLamp->SetShowHint(true);
    FConnectLamp->SetHint("Connect");

    FRunLetter = Letters(this, MediumLetters.Left, MediumLetters.Top,
                         kind == 'e'   ? "N"
                         : kind == 's' ? "P"
                                       : "");
    FRunLamp = new platform::TLamp(this, RunPlace.Left, RunPlace.Top, platform::clGray);
    FRunLamp->SetShowHint(true);
    FRunLamp->SetHint("Run");
}

}  // namespace iod_u
