/*
 * Lays out the logo column from coloured text labels and one picture. Nothing here changes after
 * Build, which must run once the panel exists, as the label pointers are null before it.
 */
#include "iod_u/TLogoPanel.h"

#include <QImage>

#include "iod_u/RackPlan.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TImage.h"
#include "platform/widgets/TLabel.h"

namespace iod_u {

namespace {

platform::TLabel* Word(QWidget* parent, const char* caption, const QColor& color, int size,
                       int left, int top) {
    auto* label = new platform::TLabel(parent);
    label->SetFontColor(color);
    label->SetFontSize(size);
    label->move(left, top);
    label->SetCaption(caption);
    return label;
}

}  // namespace

TLogoPanel::TLogoPanel(QWidget* parent) : platform::TPanel(parent) {}

void TLogoPanel::Build(int column) {
    setGeometry(column * ColumnPitch + 1, 0, 2 * ColumnWidth, RackHeight);
    const int left = 6;
    const int top = 18;
    FWord1 = Word(this, "omni", platform::clBlue, 9, left, top);
    // Positions chain from the word before, so moving one shifts those after it: 6, then 6 + 26 =
    // 32, then 32 + 22 = 54.
    FWord2 = Word(this, "KVT", platform::clRed, 9, FWord1->x() + 26, top);
    FWord3 = Word(this, "link", platform::clBlue, 9, FWord2->x() + 22, top);
    // The three lines below step down and to the right: initials at left 6, 26 and 46, tops 38, 53
    // and 68.
    FInitial1 = Word(this, "K", platform::clRed, 8, left, top + 20);
    FRest1 = Word(this, "ey", platform::clBlue, 8, FInitial1->x() + 3, top + 20);
    FInitial2 = Word(this, "V", platform::clRed, 8, left + 20, top + 35);
    FRest2 = Word(this, "alue", platform::clBlue, 8, FInitial2->x() + 8, FInitial2->y());
    FInitial3 = Word(this, "T", platform::clRed, 8, left + 40, top + 50);
    FRest3 = Word(this, "able", platform::clBlue, 8, FInitial3->x() + 7, FInitial3->y());

    FPicture = new platform::TImage(this);
    FPicture->setGeometry(10, 130, 90, 90);
    FPicture->SetTransparent(true);
    FPicture->SetPicture(QImage(":/LOGO"));
}

}  // namespace iod_u
