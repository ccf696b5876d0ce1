/*
 * Drives the calibration editor for analog channels through real widgets: a double click on a
 * channel's label opens it, buttons step the coefficient or take the zero offset, and closing
 * saves to the settings file. Each test builds its own TAnalogRig, then checks captions, geometry,
 * tones, the log and the file. The coefficients, offsets, selected channel and settings name are
 * globals shared with the code under test, so a test creates the rig before it changes them. Timer
 * ticks and measuring passes are triggered by hand, so nothing depends on real time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <QMetaObject>
#include <QTest>

#include "AnalogRig.h"
#include "Global/ini/TIniFile.h"
#include "platform/TThread.h"
#include "platform/numbers/NumberText.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TPanel.h"
#include "platform/widgets/TTimer.h"

using iod_u::AnalogCoefficients;
using iod_u::AnalogOffsets;
using iod_u::CalibrationEditorReady;
using iod_u::SelectedAnalogChannel;

namespace {

// The point is passed explicitly, so the result does not follow the user's decimal separator as
// the captions do.
QString General(int channel) {
    return QString::fromStdString(
        platform::FormatGeneral(AnalogCoefficients[channel].ToExtended(), '.').Str());
}

// The press makes the step and starts the repeat timer, the release stops it: one click is one
// step.
void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(widget, button);
    QTest::mouseRelease(widget, button);
}

void Open(TAnalogRig& rig, int channel) {
    QTest::mouseDClick(rig.Label(channel), Qt::LeftButton);
}

// Closing is also what saves, so tests that look at the file or the log go through here.
void CloseEditor(TAnalogRig& rig, int module) {
    Click(rig.Panel(module)->FCloseButton);
}

// A tick of a repeat timer, as the event loop would deliver it after 250 ms.
void Tick(platform::TTimer* timer) {
    // A failed check returns from this helper only; the failure is recorded, but the calling test
    // goes on.
    QVERIFY(timer->isActive());
    // The direct connection runs the timer's handler before this returns, so the caller can check
    // the result at once.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

}  // namespace

// Qt Test runs each private slot as a test, initTestCase first; a slot ending in _data only
// supplies the rows for the slot it is named after.
class AnalogEditorTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The passes are driven by the tests themselves: no worker thread ever starts here.
        platform::TThread::ShutdownAll();
    }

    void openingShowsTheFilesCoefficientAndHidesTheLabel() {
        TAnalogRig rig;
        rig.Create(2, "[AnalogInput_Coefficients]\r\nCoefficient9=1.1\r\n");
        iod_u::TForm1& form = rig.Form();
        // The value in use differs from the file's: opening shows the file's and keeps the other.
        AnalogCoefficients[9] = platform::TReal48::FromExtended(2).value();
        // There are eight channels to a module, so channel 9 is the second one on panel 1.
        Open(rig, 9);
        iod_u::TAnalog* panel = rig.Panel(1);
        QCOMPARE(rig.Tones, (std::vector<std::pair<int, int>>{{5000, 15}}));
        QCOMPARE(SelectedAnalogChannel, 9);
        QVERIFY(!CalibrationEditorReady);
        QCOMPARE(panel->width(), 282);
        QCOMPARE(form.ClientWidth(), 987);
        QCOMPARE(panel->FCoefNumberLabel->Caption(), QString("Coefficient Number 9 - Tank level"));
        // A TReal48 cannot hold 1.1 exactly; with 15 digits shown the nearest value reads
        // 1.10000000000036.
        QCOMPARE(panel->FCoefValueLabel->Caption(),
                 QString("Value Coefficient = 1.10000000000036"));
        // The value in use is still 2: opening only displays the file's value.
        QCOMPARE(General(9), QString("2"));
        platform::TLabel* label = rig.Label(9);
        QCOMPARE(label->geometry(), QRect(160, 60, 24, 50));
        QCOMPARE(label->FontSize(), 30);
        QCOMPARE(label->FontName(), QString("FixedSys"));
        QVERIFY(panel->FEditorPanel->geometry().contains(label->geometry()));
        // The editor box covers the label: what the operator sees there is the box.
        const QPoint centre = label->geometry().center();
        QVERIFY(panel->childAt(centre) != label);
    }

    // The panel stands at x = 940 and grows from 46 to 282, so its right edge reaches 940 + 282 =
    // 1222. The window must follow, and go back to 987 on closing.
    void openingAtTheLastColumnWidensTheWindow() {
        TAnalogRig rig;
        rig.Create(1, {}, 16);
        QCOMPARE(rig.Panel(0)->x(), 940);
        Open(rig, 3);
        QCOMPARE(rig.Form().ClientWidth(), 1222);
        CloseEditor(rig, 0);
        QCOMPARE(rig.Form().ClientWidth(), 987);
        QCOMPARE(rig.Panel(0)->width(), 46);
    }

    // One editor serves all modules. While it is open, a double click on the same or another
    // module changes no selection, sounds no tone and moves no label; once it is closed, channel 9
    // opens normally.
    void doubleClicksWhileOpenDoNothing() {
        TAnalogRig rig;
        rig.Create(2);
        Open(rig, 1);
        Open(rig, 9);
        Open(rig, 2);
        QCOMPARE(SelectedAnalogChannel, 1);
        QCOMPARE(rig.Tones.size(), std::size_t{1});
        QCOMPARE(rig.Panel(1)->width(), 46);
        QCOMPARE(rig.Label(2)->geometry(), QRect(8, 84, 30, 10));
        CloseEditor(rig, 0);
        Open(rig, 9);
        QCOMPARE(SelectedAnalogChannel, 9);
    }

    // A press is written as its direction and the index of the button. Down undoes up by dividing:
    // 1 becomes 1.1 and then 1 again, where taking 10% off 1.1 would give 0.99. Up moves a
    // negative value away from zero, but down leaves it alone, so -2 stays -2. Zero stays zero in
    // both directions. The odd last digits come from rounding to TReal48 at each step.
    void stepSequences_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("caption");
        QTest::newRow("10% up") << QByteArray("1") << QStringList{"+0"} << "1.10000000000036";
        QTest::newRow("10% up twice")
            << QByteArray("1") << QStringList{"+0", "+0"} << "1.21000000000095";
        QTest::newRow("10% up twice, down once")
            << QByteArray("1") << QStringList{"+0", "+0", "-0"} << "1.10000000000036";
        QTest::newRow("10% up and down") << QByteArray("1") << QStringList{"+0", "-0"} << "1";
        QTest::newRow("0.0001% up") << QByteArray("1") << QStringList{"+5"} << "1.00000100000034";
        QTest::newRow("0.0001% down")
            << QByteArray("1") << QStringList{"-5"} << "0.999999000000571";
        QTest::newRow("zero up") << QByteArray("0") << QStringList{"+0"} << "0";
        QTest::newRow("zero down") << QByteArray("0") << QStringList{"-0"} << "0";
        QTest::newRow("negative up")
            << QByteArray("-2") << QStringList{"+0"} << "-2.20000000000073";
        QTest::newRow("negative down") << QByteArray("-2") << QStringList{"-0"} << "-2";
    }
    void stepSequences() {
        QFETCH(QByteArray, start);
        QFETCH(QStringList, presses);
        QFETCH(QString, caption);
        TAnalogRig rig;
        rig.Create(1, "[AnalogInput_Coefficients]\r\nCoefficient5=" + start + "\r\n");
        Open(rig, 5);
        iod_u::TAnalog* panel = rig.Panel(0);
        // Drops the tone of opening, so that the count below is one tone per press, even where the
        // value does not change.
        rig.Tones.clear();
        for (const QString& press : presses) {
            const int tag = press.mid(1).toInt();
            Click(press[0] == '+' ? panel->FIncButtons[tag] : panel->FDecButtons[tag]);
        }
        QCOMPARE(panel->FCoefValueLabel->Caption(), " Value = " + caption);
        QCOMPARE(General(5), caption);
        QCOMPARE(rig.Tones.size(), static_cast<std::size_t>(presses.size()));
        QCOMPARE(rig.Tones.back(), std::make_pair(10000, 15));
        QVERIFY(!panel->FIncTimer->isActive());
        QVERIFY(!panel->FDecTimer->isActive());
    }

    // The buttons react to the press itself, whichever mouse button makes it.
    void anyMouseButtonSteps() {
        TAnalogRig rig;
        rig.Create(1);
        Open(rig, 0);
        Click(rig.Panel(0)->FIncButtons[0], Qt::RightButton);
        QCOMPARE(General(0), QString("1.10000000000036"));
        Click(rig.Panel(0)->FDecButtons[0], Qt::MiddleButton);
        QCOMPARE(General(0), QString("1"));
    }

    // The press is step 1, so 24 ticks make 25 steps: 1.1^25 is 10.8347. The next would give 11.92
    // and is refused, though the tone still sounds. Downwards, 145 steps from 1 end at 1 /
    // 1.1^145, about 9.955E-7, and further ticks change nothing.
    void holdingRepeatsOncePerTickUpToTheLimit() {
        TAnalogRig rig;
        rig.Create(1);
        Open(rig, 0);
        iod_u::TAnalog* panel = rig.Panel(0);
        QTest::mousePress(panel->FIncButtons[0], Qt::LeftButton);
        QCOMPARE(panel->FIncTimer->interval(), 250);
        QCOMPARE(General(0), QString("1.10000000000036"));  // the first step comes at once
        for (int step = 2; step <= 25; ++step) {
            Tick(panel->FIncTimer);
        }
        QCOMPARE(General(0), QString("10.8347059434309"));
        rig.Tones.clear();
        Tick(panel->FIncTimer);
        QCOMPARE(General(0), QString("10.8347059434309"));
        QCOMPARE(panel->FCoefValueLabel->Caption(), QString(" Value = 10.8347059434309"));
        QCOMPARE(rig.Tones.size(), std::size_t{1});
        QTest::mouseRelease(panel->FIncButtons[0], Qt::LeftButton);
        QVERIFY(!panel->FIncTimer->isActive());
        // With no button held the timer's Tag is back at -1.
        QCOMPARE(panel->FIncTimer->Tag, -1);

        // Set directly, so that the count of downward steps starts from exactly 1.
        AnalogCoefficients[0] = platform::TReal48::FromExtended(1).value();
        QTest::mousePress(panel->FDecButtons[0], Qt::LeftButton);
        for (int step = 2; step <= 145; ++step) {
            Tick(panel->FDecTimer);
        }
        QCOMPARE(General(0), QString("9.95544441915325E-7"));
        Tick(panel->FDecTimer);
        Tick(panel->FDecTimer);
        QCOMPARE(panel->FCoefValueLabel->Caption(), QString(" Value = 9.95544441915325E-7"));
        QTest::mouseRelease(panel->FDecButtons[0], Qt::LeftButton);
        QVERIFY(!panel->FDecTimer->isActive());
    }

    void userSeparatorShowsButTheFileGetsAPoint() {
        TAnalogRig rig;
        rig.Create(2, "[AnalogInput_Coefficients]\r\nCoefficient9=1.1\r\n");
        // The separator is process-wide, so it is put back to 0 further down for the tests that
        // follow.
        platform::SetUserDecimalSeparator(',');
        Open(rig, 9);
        QCOMPARE(rig.Panel(1)->FCoefValueLabel->Caption(),
                 QString("Value Coefficient = 1,10000000000036"));
        // One step up and one down change the value and bring it back, so the file must get the
        // same digits as at the start, with a point.
        Click(rig.Panel(1)->FIncButtons[0]);
        QCOMPARE(rig.Panel(1)->FCoefValueLabel->Caption(), QString(" Value = 1,21000000000095"));
        Click(rig.Panel(1)->FDecButtons[0]);
        CloseEditor(rig, 1);
        platform::SetUserDecimalSeparator(0);
        const Global::TIniFile settings(Global::SettingsName);
        QCOMPARE(settings.ReadString("AnalogInput_Coefficients", "Coefficient9", ""),
                 std::string("1.10000000000036"));
    }

    // The 64 readings add up to 38 * 100 + 26 * 101 = 6426. Without one lowest and one highest,
    // 100 and 101, that is 6225, and 6225 / 62 = 100.403226. Zero takes the whole number 100 as
    // the offset, which leaves 0.403226.
    void zeroTakesTheFilteredRawValue() {
        TAnalogRig rig;
        rig.Create(1);
        Open(rig, 2);
        // 38 readings of 100 and 26 of 101 in a repeating order: the trimmed sum is 6225.
        auto reading = [](int k) -> int16_t { return k % 64 < 26 ? 101 : 100; };
        for (int k = 0; k < 64; ++k) {
            TAnalogRig::SetReading(2, reading(k));
            rig.Pass(0);
        }
        QCOMPARE(iod_u::AnalogRawValues[2], 100);
        QCOMPARE(rig.Label(2)->Caption(), QString("+100.403226"));
        rig.Tones.clear();
        QTest::mousePress(rig.Panel(0)->FZeroButton, Qt::LeftButton);
        QCOMPARE(rig.Tones, (std::vector<std::pair<int, int>>{{1000, 15}}));
        QCOMPARE(AnalogOffsets[2], 100);
        // Reading 64 is 101, the same as reading 0, whose place it takes. The average therefore
        // stays the same, and the change in the caption comes from the offset alone.
        TAnalogRig::SetReading(2, reading(64));
        rig.Pass(0);
        QCOMPARE(rig.Label(2)->Caption(), QString("+0.403226"));
        QCOMPARE(rig.Panel(0)->FDisplay->Caption(), QString("+0.403226"));
        QCOMPARE(rig.Panel(0)->FOffsetLabel->Caption(), QString("100"));
        // This label shows the latest reading, not the filtered 100.
        QCOMPARE(rig.Panel(0)->FValueLabel->Caption(), QString("101"));
    }

    // Two modules mean channels 0 to 15. All of these are written, not just the one that was
    // edited, while keys of higher channels and other sections keep their text. The backup holds
    // the file as it was before the save.
    void savingWritesTheModulesThatExist() {
        TAnalogRig rig;
        const QByteArray before =
            "[AnalogInput_Coefficients]\r\nCoefficient1=2\r\nCoefficient24=3\r\n"
            "[AnalogInput_Offsets]\r\nOffset31=7\r\n[Other]\r\nKeep=yes\r\n";
        rig.Create(2, before);
        Open(rig, 1);
        Click(rig.Panel(0)->FIncButtons[0]);
        // Changed behind the editor's back on a channel that is not selected, to show that saving
        // covers it too.
        AnalogOffsets[15] = -40;
        rig.Tones.clear();
        CloseEditor(rig, 0);

        QCOMPARE(rig.Tones, (std::vector<std::pair<int, int>>{{10000, 500}}));
        QVERIFY(CalibrationEditorReady);
        QCOMPARE(rig.Panel(0)->width(), 46);
        platform::TLabel* label = rig.Label(1);
        QCOMPARE(label->geometry(), QRect(8, 72, 30, 10));
        QCOMPARE(label->FontName(), QString("Small Fonts"));
        QCOMPARE(label->FontSize(), 7);

        const Global::TIniFile settings(Global::SettingsName);
        // Runs over all 32 possible channels; "-" is the default and stands for a key that is not
        // in the file.
        for (int n = 0; n < 32; ++n) {
            const std::string coefficient = settings.ReadString(
                "AnalogInput_Coefficients", "Coefficient" + std::to_string(n), "-");
            const std::string offset =
                settings.ReadString("AnalogInput_Offsets", "Offset" + std::to_string(n), "-");
            const std::string expectedCoefficient = n == 1    ? "2.20000000000073"
                                                    : n < 16  ? "1"
                                                    : n == 24 ? "3"
                                                              : "-";
            const std::string expectedOffset = n == 15 ? "-40" : n < 16 ? "0" : n == 31 ? "7" : "-";
            QCOMPARE(coefficient, expectedCoefficient);
            QCOMPARE(offset, expectedOffset);
        }
        QCOMPARE(settings.ReadString("Other", "Keep", ""), std::string("yes"));
        QCOMPARE(rig.Read(Global::SettingsName + ".bak"), before);

        const QStringList log = rig.Log();
        const QString baseLine = "BaseName " + QString::fromStdString(Global::BaseName);
        const QString settingsLine = "SettingsName " + QString::fromStdString(Global::SettingsName);
        QCOMPARE(log.count(baseLine), 16);
        QCOMPARE(log.count(settingsLine), 1);
        // One line per channel comes first and the settings line directly after the last of them.
        QCOMPARE(log.lastIndexOf(baseLine) + 1, log.indexOf(settingsLine));
    }

    // Three modules end at channel 23. The comma in 0,5 would not survive being read and written
    // again as a number, so the unchanged text shows that these keys were not touched.
    void savingLeavesTheKeysOfMissingModulesAlone() {
        TAnalogRig rig;
        QByteArray before = "[AnalogInput_Coefficients]\r\n";
        for (int n = 24; n < 32; ++n) {
            before += "Coefficient" + QByteArray::number(n) + "=0,5\r\n";
        }
        rig.Create(3, before);
        Open(rig, 20);
        CloseEditor(rig, 2);
        const Global::TIniFile settings(Global::SettingsName);
        QCOMPARE(settings.ReadString("AnalogInput_Coefficients", "Coefficient23", ""),
                 std::string("1"));
        // The default is -1, so a 0 here proves that the key was written.
        QCOMPARE(settings.ReadInteger("AnalogInput_Offsets", "Offset23", -1), 0);
        for (int n = 24; n < 32; ++n) {
            QCOMPARE(settings.ReadString("AnalogInput_Coefficients",
                                         "Coefficient" + std::to_string(n), ""),
                     std::string("0,5"));
            QCOMPARE(settings.ReadInteger("AnalogInput_Offsets", "Offset" + std::to_string(n), -1),
                     -1);
        }
    }

    // No button is pressed between opening and closing, yet the text changes from 1.1: the save
    // writes the number in memory, not the text it was read from.
    void aCoefficientReadAsTextIsSavedAsItIsHeld() {
        TAnalogRig rig;
        rig.Create(2, "[AnalogInput_Coefficients]\r\nCoefficient9=1.1\r\n");
        Open(rig, 9);
        QCOMPARE(rig.Panel(1)->FCoefValueLabel->Caption(),
                 QString("Value Coefficient = 1.10000000000036"));
        CloseEditor(rig, 1);
        const Global::TIniFile settings(Global::SettingsName);
        QCOMPARE(settings.ReadString("AnalogInput_Coefficients", "Coefficient9", ""),
                 std::string("1.10000000000036"));
    }

    void aFailedSaveKeepsTheFileAndLetsTheOperatorTryAgain() {
        TAnalogRig rig;
        const QByteArray before = "[AnalogInput_Coefficients]\r\nCoefficient1=2\r\n";
        rig.Create(1, before);
        // Without write permission on the file the save is refused, although reading it still
        // works.
        QVERIFY(chmod(Global::SettingsName.c_str(), 0444) == 0);
        Open(rig, 1);
        Click(rig.Panel(0)->FIncButtons[0]);
        CloseEditor(rig, 0);

        const QString error = "Unable to write to " + QString::fromStdString(Global::SettingsName);
        QCOMPARE(rig.Errors, QStringList{error});  // the box names the program in its title
        QCOMPARE(rig.Log().last(), "Calibration not saved: " + error);
        // The eight channels of the one module were logged before the write failed.
        QCOMPARE(rig.Log().filter("BaseName ").size(), 8);
        QCOMPARE(rig.Read(Global::SettingsName), before);
        // The editor closes in spite of the error, and the stepped value stays in use, so nothing
        // has to be entered again.
        QVERIFY(CalibrationEditorReady);
        QCOMPARE(rig.Label(1)->geometry(), QRect(8, 72, 30, 10));
        QCOMPARE(General(1), QString("2.20000000000073"));

        QVERIFY(chmod(Global::SettingsName.c_str(), 0644) == 0);
        // Opening shows the file's old 2 but leaves 2.2 in use, so closing without a step saves
        // the value that failed before.
        Open(rig, 1);
        CloseEditor(rig, 0);
        QCOMPARE(rig.Errors.size(), 1);
        const Global::TIniFile settings(Global::SettingsName);
        QCOMPARE(settings.ReadString("AnalogInput_Coefficients", "Coefficient1", ""),
                 std::string("2.20000000000073"));
    }

    void noSettingsFileConfiguredSavesNothing() {
        TAnalogRig rig;
        rig.Create(1);
        // Cleared only after the rig is created and before the save, which then ends early with
        // one log line: no error box, no channel lines and no file.
        Global::SettingsName.clear();
        Open(rig, 0);
        CloseEditor(rig, 0);
        QVERIFY(CalibrationEditorReady);
        QVERIFY(rig.Errors.isEmpty());
        QCOMPARE(rig.Log().count("Calibration not saved: SettingsFilePath is empty"), 1);
        QCOMPARE(rig.Log().filter("BaseName ").size(), 0);
        QCOMPARE(rig.Read(rig.Path("settings.ini")), QByteArray());
    }
};

QTEST_MAIN(AnalogEditorTest)
#include "AnalogEditorTest.moc"
