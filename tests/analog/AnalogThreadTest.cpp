#include <QTest>

#include "AnalogRig.h"
#include "platform/TThread.h"

// The acquisition threads running for real: each pass is served by the event loop.
class AnalogThreadTest : public QObject {
    Q_OBJECT

  private slots:
    void labelsFollowTheRegistry() {
        TAnalogRig rig;
        TAnalogRig::SetReading(0, 0);
        rig.Create(2);
        TAnalogRig::SetReading(0, 620);
        TAnalogRig::SetReading(15, -62);
        // A full ring takes about two seconds of passes.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Label(0)->Caption(), QString("+620.000000"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Label(15)->Caption(), QString("-62.000000"), 20000);
        QCOMPARE(rig.Panel(0)->FDisplay->Caption(), QString("+620.000000"));
        QVERIFY(!rig.Panel(0)->FThread->Finished());
    }

    void cleanupTestCase() { platform::TThread::ShutdownAll(); }
};

QTEST_MAIN(AnalogThreadTest)
#include "AnalogThreadTest.moc"
