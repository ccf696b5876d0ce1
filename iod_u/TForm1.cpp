/*
 * Sets up the main window's frame, colours, font, timer and label from the design values, and
 * offers its position and client size to other code. The rack's panels are not made in the
 * constructor; their pointers start out null.
 */
#include "iod_u/TForm1.h"

#include "Global/Status.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TBlank.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TLogoPanel.h"
#include "iod_u/TPel.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/Fonts.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TTimer.h"
#include "resources/Form1Design.h"

namespace iod_u {

// Set by the program entry, not by the constructor, so code that may run earlier must test it for
// null.
TForm1* Form1 = nullptr;
TLogoPanel* LogoPanel = nullptr;
TPel* LinkPanel = nullptr;
std::array<TBlank*, ColumnCount> BlankPanels{};

namespace design = resources::Form1Design;

// A fixed single border with a title and no system menu, minimise, maximise or close box.
TForm1::TForm1() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(design::Caption);
    // The panel stays open beside other programs: its hints show also while it is not active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAutoFillBackground(true);
    // Works on a copy, so the colours take effect only with setPalette below.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, platform::clBtnFace);
    palette.setColor(QPalette::WindowText, platform::clWindow);
    palette.setColor(QPalette::ButtonText, platform::clWindow);
    setPalette(palette);
    platform::SetFontName(this, design::FontName);
    platform::SetFontHeight(this, design::FontHeight);
    move(design::Left, design::Top);
    // Fixes the minimum and maximum size together, so the user cannot resize the window.
    setFixedSize(design::ClientWidth, design::ClientHeight);

    Timer1 = new platform::TTimer(this);
    Timer1->SetInterval(design::Timer1Interval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    // Ticks need a running event loop, so Timer1Timer is not called from within the constructor.
    Timer1->SetEnabled(true);

    Label2 = new platform::TLabel(this);
    Label2->setGeometry(design::Label2Left, design::Label2Top, design::Label2Width,
                        design::Label2Height);
    Label2->SetFontName(design::Label2FontName);
    Label2->SetFontHeight(design::Label2FontHeight);
    Label2->SetFixedPitch(true);
    Label2->SetFontColor(platform::clWindow);
    Label2->SetCaption(design::Label2Caption);
}

int TForm1::Left() const {
    return x();
}
// For a window, x() and move() both count the frame, so setting the value that Left returned does
// not shift it.
void TForm1::SetLeft(int left) {
    move(left, y());
}
int TForm1::Top() const {
    return y();
}
// A plain resize would be held to the fixed size; setting a new fixed size moves both limits
// along.
void TForm1::SetClientWidth(int width) {
    setFixedSize(width, height());
}
void TForm1::SetClientHeight(int height) {
    setFixedSize(width(), height);
}

// An ordinary method, not a destructor: deleting the form does not call it, so the program's end
// has to.
void TForm1::FormDestroy() {
    Global::WriteStatus("3");
}

}  // namespace iod_u
