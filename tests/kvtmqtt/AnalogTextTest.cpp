// kvtmqtt's analog texts beside the panel's own acquisition pass: the same readings, pass by
// pass, give the same text character by character.
#include <QTest>

#include "Global/ini/TIniFile.h"
#include "TAnalogTexts.h"
#include "iod_u/CalibrationSettings.h"
#include "platform/TThread.h"
#include "tests/analog/AnalogRig.h"

class AnalogTextTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { platform::TThread::ShutdownAll(); }

    void theTextsAreThePanelsLabels() {
        TAnalogRig rig;
        // Commas, exponents, a negative gain, offsets either way, a gain that overflows, a
        // coefficient that is no number (taken as 1).
        rig.Create(4,
                   "[AnalogInput_Coefficients]\r\nCoefficient0=0,005\r\nCoefficient1=7,5E-4\r\n"
                   "Coefficient2=-1.25\r\nCoefficient3=1E37\r\nCoefficient4=x\r\n"
                   "Coefficient9=0.0625\r\nCoefficient31=3.3333333\r\n"
                   "[AnalogInput_Offsets]\r\nOffset0=8500\r\nOffset2=-2000\r\nOffset9=-150\r\n"
                   "Offset31=32767\r\n");
        const Global::TIniFile settings(Global::SettingsName);
        kvtmqtt::TAnalogTexts texts(iod_mem::AIBase);
        texts.Configure(iod_u::AnalogChannelCount,
                        iod_u::ReadCalibrationFile(settings, [](std::string_view) {}));

        // A fixed pseudo-random walk with the converter's extremes mixed in.
        uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % 65536) - 32768;
        };
        for (int pass = 0; pass < 200; ++pass) {
            for (int n = 0; n < iod_u::AnalogChannelCount; ++n) {
                const int value = pass % 37 == 5 ? 32767 : pass % 41 == 7 ? -32768 : next();
                TAnalogRig::SetReading(n, static_cast<int16_t>(n % 4 == 0 ? value / 64 : value));
            }
            for (int m = 0; m < 4; ++m) {
                rig.Pass(m);
            }
            texts.Pass();
            const kvtmqtt::TAnalogTexts::TTexts shown = texts.Texts();
            for (int n = 0; n < iod_u::AnalogChannelCount; ++n) {
                QCOMPARE(QString::fromLatin1(shown[n]), rig.Label(n)->Caption());
            }
        }
        QCOMPARE(QString::fromLatin1(texts.Texts()[3]), QString("overflow"));
    }
};

QTEST_MAIN(AnalogTextTest)
#include "AnalogTextTest.moc"
