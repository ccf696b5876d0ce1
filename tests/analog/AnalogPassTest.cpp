/*
 * Drives whole acquisition passes by hand and compares what the labels and panels show with values
 * worked out from the trimmed mean. Each test builds a TAnalogRig, creates the form with its
 * settings, puts readings in the registry and then calls Pass for one module at a time. A module's
 * ring moves one position per pass, so the number of calls decides how far the filter has warmed
 * up.
 */
#include <QTest>

#include "AnalogRig.h"
#include "platform/TThread.h"
#include "platform/numbers/NumberText.h"

using iod_u::AnalogRawValues;

// The acquisition pass from the registry to the panels, driven one pass at a time.
class AnalogPassTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test. The expected values count passes exactly, so no acquisition
    // thread may add passes of its own.
    void initTestCase() { platform::TThread::ShutdownAll(); }

    void firstPassShowsTheOffsetAgainstAnEmptyRing() {
        TAnalogRig rig;
        rig.Create(1, "[AnalogInput_Offsets]\r\nOffset3=100\r\n");
        for (int n = 0; n < 8; ++n) {
            TAnalogRig::SetReading(n, 5000);
        }
        rig.Pass(0);
        for (int n = 0; n < 8; ++n) {
            // The single 5000 in each ring is dropped as the highest sample, so the mean is 0 and
            // channel 3 shows 0 - 100.
            QCOMPARE(rig.Label(n)->Caption(), QString(n == 3 ? "-100.000000" : "+0.000000"));
        }
    }

    void aConstantReadingWarmsUpOverSixtyThreePasses() {
        TAnalogRig rig;
        rig.Create(2);
        TAnalogRig::SetReading(12, 620);
        for (int pass = 1; pass <= 66; ++pass) {
            rig.Pass(1);
            const int expected = pass >= 63 ? 620 : 10 * (pass - 1);
            QCOMPARE(AnalogRawValues[12], expected);
            QCOMPARE(rig.Label(12)->Caption(), "+" + QString::number(expected) + ".000000");
        }
        QCOMPARE(rig.Panel(1)->FThread->RingPos(), 66 % 64);
        QCOMPARE(rig.Label(11)->Caption(), QString("+0.000000"));
    }

    void labelsShowAPointWhateverTheUsersSeparator() {
        TAnalogRig rig;
        rig.Create(1, "[AnalogInput_Coefficients]\r\nCoefficient0=0,5\r\n");
        platform::SetUserDecimalSeparator(',');
        TAnalogRig::SetReading(0, -3);
        for (int pass = 0; pass < 64; ++pass) {
            rig.Pass(0);
        }
        // Set back before the checks, because a failing QCOMPARE returns at once and would leave
        // the comma set for later tests.
        platform::SetUserDecimalSeparator(0);
        QCOMPARE(rig.Label(0)->Caption(), QString("-1.500000"));
        QCOMPARE(rig.Panel(0)->FDisplay->Caption(), QString("-1.500000"));
    }

    void theSelectedChannelIsMirroredOnItsOwnModuleOnly() {
        TAnalogRig rig;
        rig.Create(2, "[AnalogInput_Offsets]\r\nOffset9=55\r\n");
        iod_u::SelectedAnalogChannel = 9;
        TAnalogRig::SetReading(9, -1234);
        rig.Pass(0);
        rig.Pass(1);
        QCOMPARE(rig.Panel(1)->FDisplay->Caption(), rig.Label(9)->Caption());
        // One pass leaves the filtered mean at 0, so the display shows 0 - 55, while the value
        // label already has -1234.
        QCOMPARE(rig.Panel(1)->FDisplay->Caption(), QString("-55.000000"));
        QCOMPARE(rig.Panel(0)->FDisplay->Caption(), QString("0000.000"));
        for (int m = 0; m < 2; ++m) {
            QCOMPARE(rig.Panel(m)->FValueLabel->Caption(), QString("-1234"));
            QCOMPARE(rig.Panel(m)->FOffsetLabel->Caption(), QString("55"));
        }
        // The value label is a fresh reading, not the filtered one.
        TAnalogRig::SetReading(9, 17);
        rig.Pass(0);
        QCOMPARE(rig.Panel(0)->FValueLabel->Caption(), QString("17"));
    }
};

QTEST_MAIN(AnalogPassTest)
#include "AnalogPassTest.moc"
