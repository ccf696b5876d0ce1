/*
 * Points the program's process-wide file names at a temporary directory and starts the main form
 * on the files found there. A test first writes its configuration, then calls Create, then
 * inspects the form, the globals or Log. Because the names, switches and form pointer are shared,
 * two fixtures must not be alive at once.
 */
#pragma once

#include <QFile>
#include <QStringList>
#include <memory>
#include <string>

#include "Global/Paths.h"
#include "Global/Switches.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/TForm1.h"
#include "tests/support/TTempDir.h"

// A complete configuration in a temporary directory: the files a test writes, the log and the
// status file, and a main form created on them.
class RackFixture {
  public:
    RackFixture() {
        // FTemp is already constructed here, so Path works.
        Global::LogName = Path("omni.log");
        Global::StatusName = Path("status.ini");
        Global::BaseName = Path("base.ini");
        Global::SettingsName = Path("settings.ini");
        Global::TuningName = Path("tuning.ini");
        Global::RouterName = Path("router.ini");
        Write("omni.log", "");
        Global::WriteSignalEnable = false;
        Global::ExitButtonEnable = false;
        iod_u::CalibrationEditorReady = false;
    }
    ~RackFixture() {
        // The members go after this body in reverse order: the form first, then its directory.
        iod_u::Form1 = nullptr;
        Global::LogName.clear();
    }

    std::string Path(const char* name) const { return FTemp / name; }

    void Write(const char* name, const QByteArray& text) const {
        QFile file(QString::fromStdString(Path(name)));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }

    iod_u::TForm1& Create() {
        FForm = std::make_unique<iod_u::TForm1>();
        // Set before FormCreate, so the form is reachable through Form1 while it starts.
        iod_u::Form1 = FForm.get();
        FForm->FormCreate();
        return *FForm;
    }

    // The log's messages without their time prefixes.
    QStringList Log() const {
        QFile file(QString::fromStdString(Global::LogName));
        file.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Lines of 15 characters or fewer hold no message; this also drops the empty piece
            // after the last newline.
            if (line.size() > 15) {
                lines << QString::fromUtf8(line.mid(15)).chopped(line.endsWith('\r') ? 1 : 0);
            }
        }
        return lines;
    }

  private:
    TTempDir FTemp;
    std::unique_ptr<iod_u::TForm1> FForm;
};
