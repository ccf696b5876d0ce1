/*
 * Starts the main form on small configuration files and checks what it builds: the panel in each
 * column, hints, colours and positions, the switches and coefficients read, and the lines logged.
 * The configuration is written through a RackFixture before Create runs. Results are read back
 * from the form and from process-wide variables such as LinkPanel and AnalogCoefficients. Two
 * helpers turn widgets into short strings, one letter per column and a tooltip text, so that
 * expectations stay compact.
 */
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QtTest>

#include "Global/Switches.h"
#include "RackFixture.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TBlank.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TLogoPanel.h"
#include "iod_u/TPel.h"
#include "platform/numbers/CoefficientText.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TImage.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TTimer.h"

using namespace iod_u;

namespace {

// Builds the module counts as INI text without limiting them, so rows can ask for 20 or 256
// modules. The text ends with a line break, so a caller can append further sections directly.
QByteArray Hardware(int inputs, int outputs, int analogs) {
    return QByteArray("[Hardware]\r\nZEB-1=") + QByteArray::number(inputs) +
           "\r\nZAR-1=" + QByteArray::number(outputs) + "\r\nZAL-1=" + QByteArray::number(analogs) +
           "\r\n";
}

// One letter per column: L logo, P link module, B blank, I input, O output, A analog module; a
// column whose panel has the wrong geometry shows '?', an empty one '-'.
QString Columns(const TForm1& form) {
    QString columns;
    for (int c = 0; c < ColumnCount; ++c) {
        QChar kind = '-';
        // The scan goes on after a match, so if two panels claim the same column the later child
        // decides the letter.
        for (QObject* child : form.children()) {
            auto* panel = qobject_cast<platform::TPanel*>(child);
            if (panel == nullptr) {
                continue;
            }
            const QRect g = panel->geometry();
            // The logo is the one panel that spans two columns: it starts at x 1 and is 92 wide,
            // ending before the link panel at 94. It therefore yields a letter for both column 0
            // and column 1.
            if (qobject_cast<TLogoPanel*>(panel) != nullptr && c < 2) {
                kind = g == QRect(1, 0, 92, 240) ? 'L' : '?';
            } else if (g.x() == c * 47) {
                // Columns are 47 pixels apart and panels 46 wide, which leaves one pixel between
                // neighbours. Column 2, for example, covers x 94 to 139 and column 3 starts at
                // 141.
                const bool sized = g.y() == 0 && g.width() == 46 && g.height() == 240;
                QChar letter = '?';
                if (qobject_cast<TPel*>(panel) != nullptr) {
                    letter = 'P';
                } else if (qobject_cast<TBlank*>(panel) != nullptr) {
                    letter = 'B';
                } else if (auto* block = qobject_cast<TIOBlock*>(panel)) {
                    letter = block->FOutput ? 'O' : 'I';
                } else if (qobject_cast<TAnalog*>(panel) != nullptr) {
                    letter = 'A';
                }
                // A known panel of the wrong size and a correctly sized panel of an unknown class
                // both end up as a question mark, so either one fails the comparison.
                kind = sized ? letter : QChar('?');
            }
        }
        columns += kind;
    }
    return columns;
}

QString ToolTipAt(QWidget* widget) {
    QToolTip::hideText();
    // The help event is sent directly instead of waiting for the mouse to rest on the widget.
    // sendEvent returns only after the event is handled, so the text can be read straight away.
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(widget, &event);
    return QToolTip::text();
}

}  // namespace

// Qt Test runs a slot once for each row of the _data slot with the same name. Tests that start a
// form on files make their own RackFixture, which resets the switches and gives them an empty log.
class RackTest : public QObject {
    Q_OBJECT

  private slots:
    void Layout_data();
    void Layout();
    void DesignedForm();
    void BinaryPanels();
    void BinaryHintsAndNames();
    void NamesLists_data();
    void NamesLists();
    void Medium_data();
    void Medium();
    void Tuning_data();
    void Tuning();
    void AnalogPanels();
    void Coefficients();
    void Colours();
};

// Expected strings have 21 letters: two for the logo, one for the link module, one blank, then 17
// columns for modules. Inputs come first, then outputs, then analog modules, and blanks fill the
// rest.
void RackTest::Layout_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("log");
    const QString none;
    QTest::newRow("no base file") << QByteArray() << "LLPBBBBBBBBBBBBBBBBBB" << none;
    QTest::newRow("2 ZEB-1, 1 ZAR-1, 1 ZAL-1")
        << Hardware(2, 1, 1) << "LLPBIIOABBBBBBBBBBBBB" << none;
    QTest::newRow("17 modules") << Hardware(8, 7, 2) << "LLPBIIIIIIIIOOOOOOOAA" << none;
    QTest::newRow("hexadecimal count")
        << QByteArray("[Hardware]\r\nZEB-1=0x2\r\n") << "LLPBIIBBBBBBBBBBBBBBB" << none;
    // A count that is not a number gives no modules and does not stop the next key from being
    // read: the one output still appears.
    QTest::newRow("not a number") << QByteArray("[Hardware]\r\nZEB-1=two\r\nZAR-1=1\r\n")
                                  << "LLPBOBBBBBBBBBBBBBBBB" << none;
    // Counts wrap at 256, so 256 inputs become none and 257 outputs become one.
    QTest::newRow("256 is 0") << Hardware(256, 257, 0) << "LLPBOBBBBBBBBBBBBBBBB" << none;
    // Inputs stop at 16 although 17 columns are free. One column is left, which takes the first of
    // the three outputs, and the analog module finds no room.
    QTest::newRow("too many inputs")
        << Hardware(20, 3, 1) << "LLPBIIIIIIIIIIIIIIIIO"
        << "Rack too small: configured ZEB-1 20, ZAR-1 3, ZAL-1 1; shown ZEB-1 16, ZAR-1 1, "
           "ZAL-1 0";
    // Analog modules stop at four even with free columns: five are configured, four are shown and
    // eleven blanks follow.
    QTest::newRow("too many analog modules")
        << Hardware(0, 2, 5) << "LLPBOOAAAABBBBBBBBBBB"
        << "Rack too small: configured ZEB-1 0, ZAR-1 2, ZAL-1 5; shown ZEB-1 0, ZAR-1 2, "
           "ZAL-1 4";
    // Here the columns run out rather than the slots: ten inputs leave seven columns, so seven of
    // ten outputs fit and no analog module does.
    QTest::newRow("too many modules")
        << Hardware(10, 10, 3) << "LLPBIIIIIIIIIIOOOOOOO"
        << "Rack too small: configured ZEB-1 10, ZAR-1 10, ZAL-1 3; shown ZEB-1 10, ZAR-1 7, "
           "ZAL-1 0";
}

void RackTest::Layout() {
    QFETCH(QByteArray, base);
    QFETCH(QString, columns);
    QFETCH(QString, log);
    RackFixture fixture;
    // An empty value means that base.ini is not written at all, which is a different case from a
    // file with an empty section.
    if (!base.isEmpty()) {
        fixture.Write("base.ini", base);
    }
    TForm1& form = fixture.Create();
    QCOMPARE(Columns(form), columns);
    QCOMPARE(form.ClientWidth(), 987);
    QCOMPARE(form.ClientHeight(), 240);
    QCOMPARE(form.Left(), 20);

    // The slots hold exactly the panels shown, and the counts say so.
    const int inputs = int(columns.count('I'));
    const int outputs = int(columns.count('O'));
    const int analogs = int(columns.count('A'));
    // The counts must give the modules shown, not those configured. For the row with 20, 3 and 1
    // they are 16, 1 and 0.
    QCOMPARE(int(iod_mem::InputModuleCount), inputs);
    QCOMPARE(int(iod_mem::OutputModuleCount), outputs);
    QCOMPARE(int(iod_mem::AnalogModuleCount), analogs);
    // Slots fill from index 0 without gaps, so a slot holds a panel exactly when its index is
    // below the count. Both arrays are walked with the input slot count.
    for (int m = 0; m < InputSlotCount; ++m) {
        QCOMPARE(form.InputBlocks[m] != nullptr, m < inputs);
        QCOMPARE(form.OutputBlocks[m] != nullptr, m < outputs);
    }
    for (int m = 0; m < AnalogSlotCount; ++m) {
        QCOMPARE(form.AnalogPanels[m] != nullptr, m < analogs);
    }
    // The fixture cleared this flag, so a true value here comes from building an analog panel in
    // this run.
    QCOMPARE(CalibrationEditorReady, analogs > 0);
    for (int c = 0; c < ColumnCount; ++c) {
        QCOMPARE(BlankPanels[c] != nullptr, columns[c] == 'B');
    }

    const QStringList lines = fixture.Log();
    // Joining the matches also checks their number: a second message would add a bar and more
    // text, and no message gives the empty string.
    QCOMPARE(lines.filter("Rack too small").join('|'), log);
    QCOMPARE(lines.last(), QString("Write Status = 2 "));
}

void RackTest::DesignedForm() {
    // FormCreate is not called, so this sees only what the constructor sets up. No fixture is
    // needed, as no configuration takes part.
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("omniKVTlink"));
    QVERIFY(!(form.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                    Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // 16 pixels correspond to 12 points at 96 pixels per inch.
    QCOMPARE(form.font().pixelSize(), 16);
    QCOMPARE(form.font().family(), QString("Liberation Sans"));
    QCOMPARE(form.Timer1->interval(), 100);
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Label2->Caption(), QString(" 234"));
    QCOMPARE(form.Label2->pos(), QPoint(208, 128));
}

void RackTest::BinaryPanels() {
    // One module to look at: how many are configured, which kind and index to check, and what it
    // must show. A module's first tag is its index times 16, so input module 15 starts at 240 and
    // output module 3 at 48.
    struct Case {
        int inputs, outputs;
        bool output;
        int module, firstTag;
        const char* hint;
        const char* title;
    };
    for (const Case& c : {Case{1, 0, false, 0, 0, "Binary Input 0", "ZEB -1"},
                          Case{16, 0, false, 15, 240, "Binary Input 15", "ZEB -1"},
                          Case{0, 4, true, 3, 48, "Binary Output 3", "ZAR-1"}}) {
        // The fixture lives for one pass of the loop, so its form and directory are gone before
        // the next case sets the shared names again.
        RackFixture fixture;
        fixture.Write("base.ini", Hardware(c.inputs, c.outputs, 0));
        TForm1& form = fixture.Create();
        TIOBlock* block = c.output ? form.OutputBlocks[c.module] : form.InputBlocks[c.module];
        QCOMPARE(block->FModule, c.module);
        QCOMPARE(block->Hint(), QString(c.hint));
        QCOMPARE(block->FTitle->Caption(), QString(c.title));
        QCOMPARE(block->FTitle->pos(), QPoint(5, 20));
        QCOMPARE(block->FTitle->FontColor(), platform::clBlue);
        QCOMPARE(block->FFooter->geometry(), QRect(0, 200, 46, 23));
        for (int n = 0; n < 16; ++n) {
            // Channels stand in two columns of eight, 12 pixels apart. Channel 10, for example, is
            // in row 2: y is 60 + 24 = 84, its lamp is at x 24 and its number at x 36.
            const int row = 60 + 12 * (n % 8);
            QCOMPARE(block->FLamps[n]->Tag, c.firstTag + n);
            QCOMPARE(block->FLamps[n]->geometry(), QRect(n < 8 ? 11 : 24, row, 10, 10));
            QCOMPARE(block->FLamps[n]->Color(), n < 8 ? platform::clGray : platform::clRed);
            QCOMPARE(block->FChannelLabels[n]->Caption(), QString::number(n));
            QCOMPARE(block->FChannelLabels[n]->pos(), QPoint(n < 8 ? 3 : 36, row));
            QCOMPARE(block->FChannelLabels[n]->FontName(), QString("Small Fonts"));
        }
        // The supply and watchdog lamps belong to output modules; on an input module these
        // pointers stay null, so code using them has to check the kind first.
        QCOMPARE(block->FWDLamp != nullptr, c.output);
        QCOMPARE(block->F5VLamp != nullptr, c.output);
        QCOMPARE(block->F24VLabel != nullptr, c.output);
    }

    RackFixture fixture;
    fixture.Write("base.ini", Hardware(0, 1, 0));
    TForm1& form = fixture.Create();
    TIOBlock* out = form.OutputBlocks[0];
    QCOMPARE(out->F5VLamp->geometry(), QRect(11, 156, 10, 10));
    QCOMPARE(out->F24VLamp->geometry(), QRect(24, 156, 10, 10));
    QCOMPARE(out->FWDLamp->geometry(), QRect(11, 168, 10, 10));
    QCOMPARE(out->F5VLamp->Color(), platform::clLime);
    QCOMPARE(out->F24VLamp->Color(), platform::clLime);
    QCOMPARE(out->FWDLamp->Color(), platform::clBtnFace);
    QCOMPARE(out->F5VLamp->Hint(), QString("Power +5V"));
    QCOMPARE(out->F24VLamp->Hint(), QString("Power +24V"));
    QCOMPARE(out->FWDLamp->Hint(), QString("WD"));
    QCOMPARE(out->F5VLabel->Caption(), QString("5V"));
    QCOMPARE(out->F24VLabel->pos(), QPoint(35, 158));
    QCOMPARE(out->FWDLabel->Caption(), QString("WD"));
}

void RackTest::BinaryHintsAndNames() {
    RackFixture fixture;
    // Channels are numbered through all modules of a kind, 16 to each: input 17 is lamp 1 of
    // module 1, and output 20 is lamp 4 of module 1. Two names share input 3 to show which one
    // wins.
    fixture.Write("base.ini",
                  Hardware(2, 2, 0) +
                      "[BinaryInput_Signals]\r\nDoor open=-3\r\nDoor shut=3\r\nPump on=17\r\n"
                      "Spare=\r\n"
                      "[BinaryOutput_Signals]\r\nValve=-1\r\nHorn=20\r\n");
    TForm1& form = fixture.Create();
    // The two spaces after the dash are expected: one ends the separator, the other begins the
    // stored name " NOT Door open".
    QCOMPARE(form.InputBlocks[0]->FLamps[3]->Hint(), QString("3 -  NOT Door open"));
    QCOMPARE(form.InputBlocks[1]->FLamps[1]->Hint(), QString("17 - Pump on"));
    QCOMPARE(form.InputBlocks[0]->FLamps[4]->Hint(), QString("4 - "));
    QCOMPARE(form.OutputBlocks[1]->FLamps[4]->Hint(), QString("20 - Horn"));
    // Valve was given as -1. Outputs have no inversion, so the minus stays part of the key and
    // channel 1 is left without a name.
    QCOMPARE(form.OutputBlocks[0]->FLamps[1]->Hint(), QString("1 - "));

    // Where a control has no hint of its own, its panel's shows.
    QCOMPARE(ToolTipAt(form.InputBlocks[0]->FLamps[3]), QString("3 -  NOT Door open"));
    QCOMPARE(ToolTipAt(form.InputBlocks[0]->FChannelLabels[3]), QString("Binary Input 0"));
    QCOMPARE(ToolTipAt(form.InputBlocks[0]->FFooter), QString("Binary Input 0"));

    const QStringList log = fixture.Log();
    // Three is expected although the input section has four lines; the last one, Spare, has
    // nothing after its equals sign.
    QVERIFY(log.contains("ListCount3"));
    QCOMPARE(log.indexOf("ListCount3"), log.indexOf("ExitButtonEnable 1") + 1);
}

// Each row gives the signal lines, the list made from them and the hint then found for one
// channel. The list turns every line round, from name=channel to channel=name.
void RackTest::NamesLists_data() {
    QTest::addColumn<QStringList>("signalLines");
    QTest::addColumn<bool>("invertible");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("hint");
    QTest::newRow("inverted input") << QStringList{"Door open=-3"} << true
                                    << QStringList{"3= NOT Door open"} << 3 << "3 -  NOT Door open";
    // The key stays "-3", which does not match channel 3, so the hint is only the number and the
    // separator.
    QTest::newRow("minus has no meaning for outputs")
        << QStringList{"Door open=-3"} << false << QStringList{"-3=Door open"} << 3 << "3 - ";
    QTest::newRow("first line wins") << QStringList{"A=-3", "B=3"} << true
                                     << QStringList{"3= NOT A", "3=B"} << 3 << "3 -  NOT A";
    // Keys are compared as text, not as numbers, so a leading zero makes the name unreachable.
    QTest::newRow("03 is not 3") << QStringList{"Pump=03"} << true << QStringList{"03=Pump"} << 3
                                 << "3 - ";
    QTest::newRow("plain") << QStringList{"Pump on=2"} << true << QStringList{"2=Pump on"} << 2
                           << "2 - Pump on";
}

void RackTest::NamesLists() {
    QFETCH(QStringList, signalLines);
    QFETCH(bool, invertible);
    QFETCH(QStringList, names);
    QFETCH(int, channel);
    QFETCH(QString, hint);
    TStringList input;
    for (const QString& line : signalLines) {
        input.push_back(line.toStdString());
    }
    // Both steps are tested without a form: the list is built first, and the hint is then looked
    // up in that same list.
    const TStringList built = NamesFromSignals(input, invertible);
    QStringList got;
    for (const std::string& line : built) {
        got << QString::fromStdString(line);
    }
    QCOMPARE(got, names);
    QCOMPARE(QString::fromStdString(ChannelHint(built, channel)), hint);
}

// The first letter of the medium decides, and only in lower case: "ethernet" gives the TEK module
// and a bare "s" the PEL one. Any other value leaves title and letters empty and is logged.
void RackTest::Medium_data() {
    QTest::addColumn<QByteArray>("router");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("runLetter");
    QTest::addColumn<QString>("connectLetter");
    QTest::addColumn<QString>("log");
    const QString ok;
    QTest::newRow("e") << QByteArray("[General]\r\nMedium=ethernet\r\n") << "TEK -1"
                       << "N"
                       << " C" << ok;
    QTest::newRow("s") << QByteArray("[General]\r\nMedium=s\r\n") << "PEL -1"
                       << "P"
                       << " S" << ok;
    QTest::newRow("E") << QByteArray("[General]\r\nMedium=Ethernet\r\n") << ""
                       << ""
                       << ""
                       << "Define incorrect mediumEthernet";
    QTest::newRow("S") << QByteArray("[General]\r\nMedium=Serial\r\n") << ""
                       << ""
                       << ""
                       << "Define incorrect mediumSerial";
    QTest::newRow("empty") << QByteArray("[General]\r\nMedium=\r\n") << ""
                           << ""
                           << ""
                           << "Define incorrect medium";
    // Without the file the default text "Incorrect Medium" takes the place of the value, so the
    // log differs from that of a key that is present but empty.
    QTest::newRow("no file") << QByteArray() << ""
                             << ""
                             << ""
                             << "Define incorrect mediumIncorrect Medium";
}

void RackTest::Medium() {
    QFETCH(QByteArray, router);
    QFETCH(QString, title);
    QFETCH(QString, runLetter);
    QFETCH(QString, connectLetter);
    QFETCH(QString, log);
    RackFixture fixture;
    if (!router.isEmpty()) {
        fixture.Write("router.ini", router);
    }
    fixture.Create();
    QCOMPARE(LinkPanel->geometry(), QRect(94, 0, 46, 240));
    QCOMPARE(LinkPanel->FTitle->Caption(), title);
    // remove changes title itself, so the caption, which keeps its space, must be compared before
    // this line: "TEK -1" is the caption and "TEK-1" the hint.
    QCOMPARE(LinkPanel->Hint(), title.remove(' '));
    QCOMPARE(LinkPanel->FRunLetter->Caption(), runLetter);
    QCOMPARE(LinkPanel->FConnectLetter->Caption(), connectLetter);
    // For a valid medium the expected text is empty, which also proves that nothing was logged.
    QCOMPARE(fixture.Log().filter("Define incorrect medium").join('|'), log);

    QCOMPARE(LinkPanel->FRunLamp->geometry(), QRect(11, 156, 10, 10));
    QCOMPARE(LinkPanel->FConnectLamp->geometry(), QRect(24, 156, 10, 10));
    QCOMPARE(LinkPanel->FRunLamp->Color(), platform::clGray);
    // Built yellow; the connection monitor, created at the end of FormCreate, turns it black.
    QCOMPARE(LinkPanel->FConnectLamp->Color(), platform::clBlack);
    QCOMPARE(LinkPanel->FRunLamp->Hint(), QString("Run"));
    QCOMPARE(LinkPanel->FConnectLamp->Hint(), QString("Connect"));
    QCOMPARE(LinkPanel->FRunLetter->pos(), QPoint(2, 156));
    QCOMPARE(LinkPanel->FConnectLetter->pos(), QPoint(35, 156));
    QCOMPARE(LinkPanel->FFooter->geometry(), QRect(0, 200, 46, 23));
    QCOMPARE(LinkPanel->FExitLabel->Caption(), QString("Exit"));
    QCOMPARE(LinkPanel->FExitLabel->Hint(), QString("Exit program omniKVTlink"));
    QCOMPARE(LinkPanel->FExitLabel->FontColor(), platform::clRed);
}

// The two switches treat values in opposite ways. Signal writing is on for any Active value other
// than 1, while the exit button is on only for 1. A missing key counts as 1 for both.
void RackTest::Tuning_data() {
    QTest::addColumn<QByteArray>("tuning");
    QTest::addColumn<bool>("writeSignal");
    QTest::addColumn<bool>("exitButton");
    QTest::newRow("no file") << QByteArray() << false << true;
    QTest::newRow("Active 1") << QByteArray("[Simulator]\r\nActive=1\r\n") << false << true;
    QTest::newRow("Active 0") << QByteArray("[Simulator]\r\nActive=0\r\n") << true << true;
    QTest::newRow("Active 2") << QByteArray("[Simulator]\r\nActive=2\r\n") << true << true;
    QTest::newRow("Exit 0") << QByteArray("[omniKVTlink]\r\nExitButtonEnabled=0\r\n") << false
                            << false;
    QTest::newRow("Exit 2") << QByteArray("[omniKVTlink]\r\nExitButtonEnabled=2\r\n") << false
                            << false;
}

void RackTest::Tuning() {
    QFETCH(QByteArray, tuning);
    QFETCH(bool, writeSignal);
    QFETCH(bool, exitButton);
    RackFixture fixture;
    if (!tuning.isEmpty()) {
        fixture.Write("tuning.ini", tuning);
    }
    TForm1& form = fixture.Create();
    // The fixture set both switches to false, so a true value must come from this start.
    QCOMPARE(Global::WriteSignalEnable, writeSignal);
    QCOMPARE(Global::ExitButtonEnable, exitButton);
    const QStringList log = fixture.Log();
    const int at = int(log.indexOf(QString("WriteSignalEnable ") + (writeSignal ? "1" : "0")));
    QVERIFY(at >= 0);
    // value returns an empty string past the end of the list, so a log that stops early fails the
    // comparison instead of reading out of range.
    QCOMPARE(log.value(at + 1), QString("ExitButtonEnable ") + (exitButton ? "1" : "0"));
    QCOMPARE(log.value(at + 2), QString("ListCount0"));
    // The form is never shown, so isVisible would be false either way; isVisibleTo tells whether
    // the label would appear once the form does.
    QCOMPARE(LinkPanel->FExitLabel->isVisibleTo(&form), exitButton);
}

void RackTest::AnalogPanels() {
    RackFixture fixture;
    // Analog channels run through the modules eight at a time, so channel 9 is label 1 of the
    // second module.
    fixture.Write("base.ini", Hardware(0, 0, 2) + "[AnalogInput_Signals]\r\nFlow=9\r\n");
    TForm1& form = fixture.Create();
    TAnalog* second = form.AnalogPanels[1];
    QCOMPARE(second->Hint(), QString("Analog Input 1"));
    QCOMPARE(second->FTitle->Caption(), QString("ZAL-1"));
    QCOMPARE(second->FPanel, second);
    for (int i = 0; i < 8; ++i) {
        platform::TLabel* label = second->FChannelLabels[i];
        QCOMPARE(label->Tag, 8 + i);
        QCOMPARE(label->geometry(), QRect(8, 60 + 12 * i, 30, 10));
        QCOMPARE(label->Caption(), QString("0000.000"));
        QCOMPARE(label->Color(), platform::clBlack);
        QCOMPARE(label->FontColor(), platform::clRed);
        QCOMPARE(label->Hint(), QString::number(8 + i) + " - " + (i == 1 ? "Flow" : ""));
    }
    // The editor lies beyond the column's edge, whole, until the panel is widened.
    QCOMPARE(second->width(), 46);
    // The button ends at x 281, so a width of 282 is needed to uncover the whole editor; at 46
    // wide nothing from x 76 onwards can be seen.
    QCOMPARE(second->FCloseButton->geometry(), QRect(266, 1, 15, 15));
    QCOMPARE(second->FCloseButton->Caption(), QString("X"));
    QCOMPARE(second->FCloseButton->Hint(), QString("Save & Close"));
    QCOMPARE(second->FEditorPanel->geometry(), QRect(76, 60, 175, 120));
    QCOMPARE(second->FEditorPanel->Color(), platform::clGray);
    QCOMPARE(second->FEditorPanel->BevelWidth(), 2);
    const char* steps[] = {" 10%", " 1%", " 0.1%", " 0.01%", " 0.001%", " 0.0001%"};
    for (int i = 0; i < 6; ++i) {
        // The buttons stand in pairs, the increase button above the display and the decrease
        // button below it. The tag is the index of the step, from 0 for 10% down to 5 for 0.0001%.
        QCOMPARE(second->FIncButtons[i]->geometry(), QRect(20 + 25 * i, 6, 14, 25));
        QCOMPARE(second->FDecButtons[i]->geometry(), QRect(20 + 25 * i, 90, 14, 25));
        QCOMPARE(second->FIncButtons[i]->Tag, i);
        QCOMPARE(second->FDecButtons[i]->Tag, i);
        QCOMPARE(second->FIncButtons[i]->Hint(), QString("Incerase") + steps[i]);
        QCOMPARE(second->FDecButtons[i]->Hint(), QString("Decrease") + steps[i]);
        QCOMPARE(second->FIncButtons[i]->Caption(), QString(QChar(0x2191)));
        QCOMPARE(second->FDecButtons[i]->Caption(), QString(QChar(0x2193)));
        // The arrows shrink with the step, one point each: button 0 has 12 points or 16 pixels,
        // button 2 has 10 points, 13.33 rounded to 13, and button 5 has 7 points, 9.33 rounded to
        // 9.
        QCOMPARE(second->FIncButtons[i]->font().pixelSize(), std::lround((12 - i) * 96.0 / 72.0));
    }
    QCOMPARE(ToolTipAt(second->FIncButtons[3]), QString("Incerase 0.01%"));
    QCOMPARE(second->FDisplay->geometry(), QRect(2, 35, 171, 50));
    QCOMPARE(second->FDisplay->Caption(), QString("0000.000"));
    QCOMPARE(second->FZeroButton->geometry(), QRect(76, 200, 40, 17));
    QCOMPARE(second->FValueLabel->geometry(), QRect(131, 200, 50, 17));
    QCOMPARE(second->FOffsetLabel->geometry(), QRect(196, 200, 50, 17));
    QCOMPARE(second->FValueLabel->Caption(), QString("value"));
    QCOMPARE(second->FOffsetLabel->Caption(), QString("Offset"));
    QCOMPARE(second->FCoefNumberLabel->pos(), QPoint(56, 20));
    QCOMPARE(second->FCoefValueLabel->pos(), QPoint(56, 40));
    QVERIFY(!second->FIncTimer->Enabled());
    QVERIFY(!second->FDecTimer->Enabled());
    QCOMPARE(second->FIncTimer->Interval(), 250);
    QCOMPARE(second->FDecTimer->Interval(), 250);
    QVERIFY(CalibrationEditorReady);

    // A channel label moved into the editor box is hidden behind it.
    second->setFixedWidth(282);
    platform::TLabel* moved = second->FChannelLabels[1];
    moved->setGeometry(160, 60, 24, 50);
    const QImage picture = second->grab().toImage();
    // This point lies in the editor's face, at 85, 4 inside it, above the button row that starts
    // at 6. A label painted on top would make it black.
    QCOMPARE(QColor(picture.pixel(161, 64)), platform::clGray);
    // Channel label 1 stood here until it was moved; the panel's face must show again instead of
    // the label's black.
    QCOMPARE(QColor(picture.pixel(8 + 5, 60 + 12 + 5)), platform::clBtnFace);
}

void RackTest::Coefficients() {
    RackFixture fixture;
    // Covers each kind of value: a decimal comma is accepted, an empty coefficient reads as 0, and
    // text or a number too large for the type falls back to 1. A bad offset becomes 0.
    fixture.Write("settings.ini",
                  "[AnalogInput_Coefficients]\r\nCoefficient5=1,25\r\nCoefficient6=\r\n"
                  "Coefficient7=abc\r\nCoefficient8=1e40\r\n"
                  "[AnalogInput_Offsets]\r\nOffset5=-100\r\nOffset6=x\r\n");
    fixture.Create();
    // Expected values go through the same conversion as the stored ones, so the comparison is
    // exact. The dereference needs a value that TReal48 can hold.
    auto real = [](platform::Extended value) { return *platform::TReal48::FromExtended(value); };
    QCOMPARE(AnalogCoefficients[5], real(1.25L));
    QCOMPARE(AnalogCoefficients[6], real(0));
    QCOMPARE(AnalogCoefficients[7], real(1));
    QCOMPARE(AnalogCoefficients[8], real(1));
    // Coefficients without a line in the file are 1, checked here at both ends of the range used.
    QCOMPARE(AnalogCoefficients[0], real(1));
    QCOMPARE(AnalogCoefficients[31], real(1));
    QCOMPARE(AnalogOffsets[5], -100);
    QCOMPARE(AnalogOffsets[6], 0);
    // Only the unreadable and the oversized value are reported; the empty one gives 0 without a
    // message.
    QCOMPARE(fixture.Log().filter("Coefficient").join('|'),
             QString("Coefficient7 is not a number: <abc>|Coefficient8 is out of range: <1e40>"));
}

void RackTest::Colours() {
    RackFixture fixture;
    fixture.Write("base.ini", Hardware(1, 1, 0));
    fixture.Write("router.ini", "[General]\r\nMedium=e\r\n");
    TForm1& form = fixture.Create();
    // Must come before the grab, as the picture is taken once and every check below reads from it.
    form.OutputBlocks[0]->FLamps[2]->SetColor(platform::clBlue);
    const QImage window = form.grab().toImage();
    // Takes a point in a widget's own coordinates and looks it up in the picture of the whole
    // form, so anything painted over the widget is seen as well.
    auto at = [&](QWidget* w, int x, int y) {
        return QColor(window.pixel(w->mapTo(&form, QPoint(x, y))));
    };
    TIOBlock* in = form.InputBlocks[0];
    TIOBlock* out = form.OutputBlocks[0];
    // Lamp faces, inside their two bevels.
    QCOMPARE(at(in->FLamps[0], 5, 5), platform::clGray);
    QCOMPARE(at(in->FLamps[8], 5, 5), platform::clRed);
    QCOMPARE(at(out->F5VLamp, 5, 5), platform::clLime);
    // A lamp is 10 pixels wide with two one-pixel bevels on each side, so its face runs from 2 to
    // 7; these two checks are its opposite corners.
    QCOMPARE(at(out->FLamps[2], 2, 2), platform::clBlue);
    QCOMPARE(at(out->FLamps[2], 7, 7), platform::clBlue);
    // Compared with the lamp's own current colour, because start-up changes it after the panel is
    // built.
    QCOMPARE(at(LinkPanel->FConnectLamp, 4, 4), LinkPanel->FConnectLamp->Color());
    // Lamp bevels: outer raised, inner lowered.
    QCOMPARE(at(in->FLamps[0], 0, 0), platform::clBtnHighlight);
    QCOMPARE(at(in->FLamps[0], 9, 9), platform::clBtnShadow);
    QCOMPARE(at(in->FLamps[0], 1, 1), platform::clBtnShadow);
    QCOMPARE(at(in->FLamps[0], 8, 8), platform::clBtnHighlight);
    // Panel faces and the gap between columns.
    QCOMPARE(at(in, 30, 190), platform::clBtnFace);
    QCOMPARE(at(in, 0, 100), platform::clBtnHighlight);
    // x 45 is the last pixel of a 46-pixel panel, its right bevel. The next check repeats this at
    // y 100, where channel 11's number, placed at 36, 96, comes close to the edge.
    QCOMPARE(at(in, 45, 30), platform::clBtnShadow);
    QCOMPARE(at(in, 45, 100), platform::clBtnShadow);  // the number 11 stays inside the bevel
    QCOMPARE(QColor(window.pixel(46, 100)), platform::clBtnFace);
    // The logo's white is not drawn: the panel shows through.
    QCOMPARE(at(LogoPanel->FPicture, 0, 71), platform::clBtnFace);
    // The opposite check: a point where the picture does have something to draw, so a logo that is
    // missing altogether fails here.
    QVERIFY(QColor(window.pixel(LogoPanel->FPicture->mapTo(&form, QPoint(4, 4)))) !=
            platform::clBtnFace);
}

QTEST_MAIN(RackTest)
#include "RackTest.moc"
