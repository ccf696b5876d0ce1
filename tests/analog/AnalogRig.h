/*
 * Builds the surroundings an analog test needs: configuration files in a temporary directory, a
 * started registry and a main form made from them. The constructor prepares everything except the
 * form, so Create must run before Form, Panel, Label or Pass is used. Readings go in through
 * SetReading, a Pass carries them to the labels, and the recorded tones, errors and log lines can
 * be compared afterwards.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Global/Paths.h"
#include "Global/Switches.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "iod_u/TThreadStavAnal.h"
#include "platform/Tone.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TLabel.h"
#include "tests/support/TTempRegistry.h"

// A configuration in a temporary directory with its own registry, the tones and error boxes
// recorded, and a main form created on it.
class TAnalogRig {
  public:
    TAnalogRig() {
        Global::LogName = Path("omni.log");
        Global::StatusName = Path("status.ini");
        Global::BaseName = Path("base.ini");
        Global::SettingsName = Path("settings.ini");
        Global::TuningName = Path("tuning.ini");
        Global::RouterName = Path("router.ini");
        Write("omni.log", "");
        iod_mem::Start();
        iod_u::SelectedAnalogChannel = 0;
        for (int32_t& raw : iod_u::AnalogRawValues) {
            raw = 0;
        }
        // This callback and the next capture this, so the destructor has to clear them and a rig
        // must stay at one address while it lives.
        platform::SetToneSink([this](int hz, int ms) { Tones.emplace_back(hz, ms); });
        platform::SetErrorBoxRecorder(
            [this](const std::string& text) { Errors << QString::fromStdString(text); });
    }
    ~TAnalogRig() {
        // The form goes first, while the registry its panels read from is still started.
        FForm.reset();
        iod_u::Form1 = nullptr;
        iod_mem::Stop();
        platform::SetToneSink({});
        platform::SetErrorBoxRecorder({});
        Global::LogName.clear();
    }

    std::string Path(const char* name) const { return (FRegistry.Dir() / name).string(); }

    void Write(const char* name, const QByteArray& text) const {
        QFile file(QString::fromStdString(Path(name)));
        // A failing QVERIFY returns from this helper alone; the calling test is marked as failed
        // but runs on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray Read(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A rack of binary inputs followed by analog modules, with the given settings file.
    iod_u::TForm1& Create(int analogModules, const QByteArray& settings = {}, int inputs = 0) {
        Write("base.ini", "[Hardware]\r\nZEB-1=" + QByteArray::number(inputs) +
                              "\r\nZAL-1=" + QByteArray::number(analogModules) +
                              "\r\n[AnalogInput_Signals]\r\nTank level=9\r\nFlow=1\r\n");
        Write("settings.ini", settings);
        FForm = std::make_unique<iod_u::TForm1>();
        // Set before FormCreate, so code reached from there already finds the form through the
        // global pointer.
        iod_u::Form1 = FForm.get();
        FForm->FormCreate();
        FForm->show();
        return *FForm;
    }

    iod_u::TForm1& Form() const { return *FForm; }
    iod_u::TAnalog* Panel(int module) const { return FForm->AnalogPanels[module]; }
    platform::TLabel* Label(int channel) const {
        // Each module has eight channels: channel 12 is label 4 of panel 1.
        return Panel(channel / 8)->FChannelLabels[channel % 8];
    }

    // One pass of a module's acquisition thread, run the way the thread runs it.
    void Pass(int module) const {
        iod_u::TThreadStavAnal* thread = Panel(module)->FThread;
        thread->UpdateValues();
        thread->AdvanceRing();
    }

    static void SetReading(int channel, int16_t value) {
        // Widening keeps the sign, so -3 is handed over as a 32-bit -3 and not as 65533. The
        // registry must be started, so a rig has to exist although the method is static.
        const int32_t buffer = value;
        KVTShWriteVar(iod_mem::AIBase + channel, &buffer);
    }

    // The log's messages without their time prefixes.
    QStringList Log() const {
        QStringList lines;
        for (const QByteArray& line : Read(Global::LogName).split('\n')) {
            // The prefix, as in "12:00:00.000 - ", is 15 characters long. Shorter pieces, such as
            // the empty one after the last line break, are skipped.
            if (line.size() > 15) {
                lines << QString::fromUtf8(line.mid(15)).chopped(line.endsWith('\r') ? 1 : 0);
            }
        }
        return lines;
    }

    std::vector<std::pair<int, int>> Tones;
    QStringList Errors;

  private:
    TTempRegistry FRegistry;  // the registry; its directory holds the configuration too
    std::unique_ptr<iod_u::TForm1> FForm;
};
