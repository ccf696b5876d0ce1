/*
 * Builds the column of one analog module: title, calibration editor, footer and eight value
 * labels, then starts the module's acquisition. The editor's controls are made together with the
 * column and stay clipped until the panel is widened. Button and label events carry no channel or
 * step of their own, so each control keeps its index in Tag, and the handlers work from that.
 * Opening and closing the editor is left to Form1.
 */
#include "iod_u/TAnalog.h"

#include "iod_u/CalibrationTables.h"
#include "iod_u/RackPlan.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TForm1.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TTimer.h"

namespace iod_u {

namespace {

// Indexed by the same step number as the buttons' Tag and the factor tables of the editor, so the
// order must match theirs. Each text starts with a blank because it is joined straight onto the
// hint's word.
constexpr const char* StepTexts[TAnalog::StepCount] = {" 10%",   " 1%",     " 0.1%",
                                                       " 0.01%", " 0.001%", " 0.0001%"};
constexpr int RepeatInterval = 250;  // ms
// Spelt so on purpose: operators' notes and screenshots quote the hint as the panel has always
// shown it (the decrease hint has no such slip).
constexpr const char* IncreaseHint = "Incerase";

// Automatic sizing goes off before the geometry is set, so that a later caption does not change
// the label's size. The parent owns the label and deletes it.
platform::TLabel* FixedLabel(QWidget* parent, int left, int top, int width, int height) {
    auto* label = new platform::TLabel(parent);
    label->SetAutoSize(false);
    label->setGeometry(left, top, width, height);
    return label;
}

}  // namespace

// Makes only the bare panel; the control pointers and FThread stay null until Build has run.
TAnalog::TAnalog(QWidget* parent) : platform::TPanel(parent) {}

// To be called once per panel: each call makes a new set of controls and a new thread and
// overwrites the pointers to the former ones. AnalogInputNames must be filled beforehand, because
// the labels take their hints from it here.
void TAnalog::Build(int32_t column, int32_t module) {
    CalibrationEditorReady = true;
    FModule = module;
    FPanel = this;

    // The pitch is one pixel more than the width, which leaves the gap between columns: column 4
    // starts at 188 and ends before 234, and column 5 starts at 235.
    setGeometry(column * ColumnPitch, 0, ColumnWidth, RackHeight);
    SetShowHint(true);
    SetHint("Analog Input " + QString::number(module));

    FTitle = new platform::TLabel(this);
    FTitle->move(5, 20);
    FTitle->SetFontColor(platform::clBlue);
    FTitle->SetFontSize(10);
    FTitle->SetCaption("ZAL-1");

    BuildEditor();

    // Shares its row with the editor's Zero button, but ends at the column's edge (46), well left
    // of that button (76).
    FFooter = new platform::TPanel(this);
    FFooter->setGeometry(0, 200, ColumnWidth, 23);
    FFooter->SetBevelInner(platform::TBevelCut::bvLowered);
    FFooter->SetBevelOuter(platform::TBevelCut::bvRaised);

    BuildChannelLabels();
    // Comes last, so that the title, editor and value labels all exist before the module's thread
    // is created.
    StartAcquisition();
}

// Everything from left 56 on lies beyond the column's edge until the editor opens.
void TAnalog::BuildEditor() {
    FCloseButton = new platform::TPanel(this);
    FCloseButton->setGeometry(266, 1, 15, 15);
    FCloseButton->SetFontBold(true);
    FCloseButton->SetFontColor(platform::clBlack);
    FCloseButton->SetFontSize(10);
    FCloseButton->SetCaption("X");
    FCloseButton->SetHint("Save & Close");
    FCloseButton->SetShowHint(true);
    // The form does the closing, since it also handles the opening; the button is passed along as
    // the sender. Without a form the click does nothing.
    connect(FCloseButton, &platform::TPanel::Click, this, [this] {
        if (Form1 != nullptr) {
            Form1->CloseAnalButtonClick(FCloseButton);
        }
    });

    FCoefNumberLabel = new platform::TLabel(this);
    FCoefNumberLabel->move(56, 20);
    FCoefNumberLabel->SetFontColor(platform::clBlack);
    FCoefNumberLabel->SetFontSize(8);
    FCoefValueLabel = new platform::TLabel(this);
    FCoefValueLabel->move(56, 40);
    FCoefValueLabel->SetFontColor(platform::clBlack);
    FCoefValueLabel->SetFontSize(8);

    FEditorPanel = new platform::TPanel(this);
    FEditorPanel->setGeometry(76, 60, 175, 120);
    FEditorPanel->SetColor(platform::clGray);
    FEditorPanel->SetBevelWidth(2);

    // One pass makes the increase and decrease button of one step, one above the other. Lefts run
    // from 20 to 145, so the last pair ends at 159 inside the 175-pixel panel. The font shrinks
    // from 12 to 7, so a coarser step shows a larger sign.
    for (int i = 0; i < StepCount; ++i) {
        auto* inc = new platform::TButton(FEditorPanel);
        inc->setGeometry(20 + 25 * i, 6, 14, inc->height());
        // IncMouseDown reads this index back to choose the factor, so it must stay equal to the
        // button's place in StepTexts.
        inc->Tag = i;
        inc->SetFontName("Symbol");
        inc->SetFontSize(12 - i);
        // The character is meant for the Symbol font set above; in another font the same code may
        // draw a different sign.
        inc->SetCaption(QString(QChar(0xAD)));
        inc->SetHint(QString(IncreaseHint) + StepTexts[i]);
        inc->SetShowHint(true);
        // The signal hands over only the mouse button, so the lambda captures the step button
        // itself to serve as sender.
        connect(inc, &platform::TButton::MouseDown, this,
                [this, inc](Qt::MouseButton button) { IncMouseDown(inc, button); });
        connect(inc, &platform::TButton::MouseUp, this,
                [this, inc](Qt::MouseButton button) { IncMouseUp(inc, button); });
        FIncButtons[i] = inc;

        auto* dec = new platform::TButton(FEditorPanel);
        // Placed from the panel's lower edge, 5 pixels above it, using the height that the
        // increase button has by default.
        dec->setGeometry(20 + 25 * i, FEditorPanel->height() - inc->height() - 5, 14,
                         dec->height());
        dec->Tag = i;
        dec->SetFontName("Symbol");
        dec->SetFontSize(12 - i);
        dec->SetCaption(QString(QChar(0xAF)));
        dec->SetHint(QString("Decrease") + StepTexts[i]);
        dec->SetShowHint(true);
        connect(dec, &platform::TButton::MouseDown, this,
                [this, dec](Qt::MouseButton button) { DecMouseDown(dec, button); });
        connect(dec, &platform::TButton::MouseUp, this,
                [this, dec](Qt::MouseButton button) { DecMouseUp(dec, button); });
        FDecButtons[i] = dec;
    }

    // The display fills the space between the two button rows, whatever height the toolkit gives a
    // button. With 25 pixels, the upper row ends at 31, the display runs from 35 to 85 and the
    // lower row starts at 90.
    const int buttonHeight = FIncButtons[0]->height();
    FDisplay = FixedLabel(FEditorPanel, 2, buttonHeight + 10, FEditorPanel->width() - 4,
                          FEditorPanel->height() - 2 * buttonHeight - 20);
    FDisplay->SetCaption("0000.000");
    FDisplay->SetColor(platform::clBlack);
    FDisplay->SetFontName("FixedSys");
    FDisplay->SetFontColor(platform::clRed);
    FDisplay->SetFontSize(30);
    FDisplay->SetFixedPitch(true);

    FZeroButton = new platform::TButton(this);
    FZeroButton->setGeometry(76, 200, 40, 17);
    FZeroButton->SetCaption("Zero");
    FZeroButton->SetFontSize(10);
    FZeroButton->SetHint("Setting zero");
    FZeroButton->SetShowHint(true);
    connect(FZeroButton, &platform::TButton::MouseDown, this,
            [this](Qt::MouseButton button) { ZeroMouseDown(FZeroButton, button); });

    // Each label is placed from its left neighbour with a gap of 15: the value starts at 131 and
    // the offset at 196. Moving or widening the Zero button therefore shifts both.
    FValueLabel = FixedLabel(this, FZeroButton->x() + FZeroButton->width() + 15, 200, 50, 17);
    FValueLabel->SetFontColor(platform::clBlack);
    FValueLabel->SetFontSize(10);
    FValueLabel->SetAlignment(platform::TAlignment::taRightJustify);
    FValueLabel->SetCaption("value");
    FValueLabel->SetHint("Actual value from analog converter");
    FValueLabel->SetShowHint(true);

    FOffsetLabel = FixedLabel(this, FValueLabel->x() + FValueLabel->width() + 15, 200, 50, 17);
    FOffsetLabel->SetFontColor(platform::clBlack);
    FOffsetLabel->SetFontSize(10);
    FOffsetLabel->SetAlignment(platform::TAlignment::taRightJustify);
    FOffsetLabel->SetCaption("Offset");
    FOffsetLabel->SetHint("Offset");
    FOffsetLabel->SetShowHint(true);

    // One timer per direction repeats the step four times a second while a button is held. The
    // tick handlers read the step from the timer's Tag, which the mouse handlers set.
    FIncTimer = new platform::TTimer(this);
    FIncTimer->SetInterval(RepeatInterval);
    connect(FIncTimer, &QTimer::timeout, this, [this] { IncTimerTimer(FIncTimer); });
    FDecTimer = new platform::TTimer(this);
    FDecTimer->SetInterval(RepeatInterval);
    connect(FDecTimer, &QTimer::timeout, this, [this] { DecTimerTimer(FDecTimer); });
}

void TAnalog::BuildChannelLabels() {
    for (int i = 0; i < AnalogModuleChannelCount; ++i) {
        // Taken from the shared function, so that the label returns to this very place when the
        // editor closes.
        const QRect place = ChannelLabelRect(i);
        platform::TLabel* label =
            FixedLabel(this, place.x(), place.y(), place.width(), place.height());
        // The channel number across all modules, not the place within this one: label 3 of module
        // 2 gets 19. The hint below uses it, and it matches the index of the calibration tables.
        label->Tag = FModule * AnalogModuleChannelCount + i;
        label->SetCaption("0000.000");
        label->SetColor(platform::clBlack);
        label->SetFontName(ChannelLabelFont);
        label->SetFontColor(platform::clRed);
        label->SetFontSize(ChannelLabelFontSize);
        label->SetFixedPitch(true);
        label->SetHint(QString::fromStdString(ChannelHint(AnalogInputNames, label->Tag)));
        label->SetShowHint(true);
        // The eight values change together at every pass: the panel draws them in one paint.
        label->SetDrawnOnParent(true);
        // The label is captured as the sender, which lets the form tell which channel was
        // double-clicked. With the panel as context, Qt drops the connection when the panel is
        // destroyed.
        connect(label, &platform::TLabel::DblClick, this, [label] {
            if (Form1 != nullptr) {
                Form1->AnalDisplDblClick(label);
            }
        });
        FChannelLabels[i] = label;
    }
}

}  // namespace iod_u
