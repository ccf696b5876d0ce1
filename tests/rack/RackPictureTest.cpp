#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "RackFixture.h"
#include "iod_u/TAnalog.h"
#include "tests/support/BinDir.h"

// Renders the window offscreen for the example configuration (or, without it, a small rack of
// two ZEB-1, one ZAR-1 and two ZAL-1 modules) and saves it beside the build's programs.
class RackPictureTest : public QObject {
    Q_OBJECT

  private slots:
    void Render();
};

void RackPictureTest::Render() {
    RackFixture fixture;
    const QString examples = qEnvironmentVariable("OMNI_SOURCE_DIR") + "/examples/plant/config";
    auto copy = [&](const char* from, const char* to) {
        QFile file(examples + "/" + from);
        if (file.open(QIODevice::ReadOnly)) {
            fixture.Write(to, file.readAll());
            return true;
        }
        return false;
    };
    if (!copy("Base.ini", "base.ini")) {
        fixture.Write("base.ini",
                      "[Hardware]\r\nZEB-1=2\r\nZAR-1=1\r\nZAL-1=2\r\n"
                      "[BinaryInput_Signals]\r\nDoor open=-3\r\nPump on=2\r\n"
                      "[AnalogInput_Signals]\r\nFlow=0\r\n");
    }
    if (!copy("Router.ini", "router.ini")) {
        fixture.Write("router.ini", "[General]\r\nMedium=ethernet\r\n");
    }
    copy("Settings.ini", "settings.ini");
    copy("Tuning.ini", "tuning.ini");

    iod_u::TForm1& form = fixture.Create();
    const QImage picture = form.grab().toImage();
    QCOMPARE(picture.size(), QSize(987, 240));

    const QString dir = QString::fromStdString(BinDir()) + "/..";
    const QString file = QFileInfo(dir + "/rack.png").absoluteFilePath();
    QVERIFY(picture.save(file));
    qInfo("saved %s", qPrintable(file));

    // The first analog module with its editor open, as the operator sees it while calibrating.
    if (iod_u::TAnalog* analog = form.AnalogPanels[0]) {
        analog->raise();
        analog->setFixedWidth(282);
        const QString editor = QFileInfo(dir + "/rack-editor.png").absoluteFilePath();
        QVERIFY(form.grab().toImage().save(editor));
    }
}

QTEST_MAIN(RackPictureTest)
#include "RackPictureTest.moc"
