// The program entry: the units start in table order before the main window exists and stop in
// reverse order after it is gone.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "Global/GlobalUnit.h"
#include "Global/InstanceLock.h"
#include "Global/Log.h"
#include "app/CommandLine.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/TForm1.h"
#include "iod_u/TThreadStav.h"
#include "iod_u/TThreadStavAnal.h"
#include "platform/StopSignals.h"
#include "platform/TThread.h"
#include "platform/TUnitSequence.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TApplication.h"

namespace {

// The unit table. A unit joins with one line, in start order.
std::vector<platform::TUnit> UnitTable() {
    // clang-format off
    return {
        {"Global", Global::Start, Global::Stop},
        {"iod_mem", iod_mem::Start, iod_mem::Stop},
        {"iod_spoj", nullptr, nullptr},
        {"iod_u", nullptr, nullptr},
        {"omniKVTlink", nullptr, nullptr},
    };
    // clang-format on
}

// Errors after the first one of a failed start or stop: standard error only, one box is enough.
void ReportSecondary(std::exception_ptr error) {
    std::fprintf(stderr, "omniKVTlink: %s\n", platform::ErrorText(std::move(error)).c_str());
}

// How long each step of the way out may take once a stop signal has come, and each step of the
// start when the signal came before the start was over.
constexpr std::chrono::seconds StopDeadline{1};
constexpr std::chrono::seconds StartStepDeadline{10};

// Runs the stop steps; a failure is reported once all have run.
int StopUnits(platform::TUnitSequence& units) {
    try {
        units.StopAll(ReportSecondary);
    } catch (...) {
        platform::ShowError(platform::ErrorText(std::current_exception()));
        return 1;
    }
    return 0;
}

// The soak run counts the refresh passes: with OMNI_PASS_COUNT_FILE set, the totals go there
// once the workers have stopped.
void WritePassCounts() {
    const char* fileName = std::getenv("OMNI_PASS_COUNT_FILE");
    if (fileName == nullptr || *fileName == '\0') {
        return;
    }
    if (std::FILE* file = std::fopen(fileName, "w")) {
        std::fprintf(file, "lamp passes %llu\nanalog passes %llu\n",
                     static_cast<unsigned long long>(iod_u::TThreadStav::PassesRun()),
                     static_cast<unsigned long long>(iod_u::TThreadStavAnal::PassesRun()));
        std::fclose(file);
    }
}

// The main form's creation failed: the workers it started stop, the half-built form goes without
// its destroy handler (the program never ran), the units stop and the error is the one report.
int EndFailedStart(platform::TUnitSequence& units, std::exception_ptr failure) {
    platform::NoteStartOver();
    platform::TThread::ShutdownAll();
    delete iod_u::Form1;
    iod_u::Form1 = nullptr;
    platform::NoteStopProgress();
    try {
        units.StopAll(ReportSecondary);
    } catch (...) {
        ReportSecondary(std::current_exception());
    }
    platform::ShowError(platform::ErrorText(std::move(failure)));
    return 1;
}

// Everything from the start of the units to their stop; the application object is gone when it
// returns.
int Run(int argc, char** argv) {
    app::ProvideRuntimeDirectory();
    // Qt's own event loop rather than GLib's: the same events, timers and notifiers with less
    // bookkeeping at each of the ~90 wake-ups a second. For this process only: the variable
    // is gone again before any program is started from here.
    const bool chooseLoop = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (chooseLoop) {
        qputenv("QT_NO_GLIB", "1");
    }
    platform::TApplication application(argc, argv);
    if (chooseLoop) {
        qunsetenv("QT_NO_GLIB");
    }
    platform::TThread::SetErrorHandler(
        [](std::exception_ptr error) { platform::ShowError(platform::ErrorText(error)); });
    platform::SetErrorLog([](const std::string& text) {
        try {
            Global::WriteLog(text);
        } catch (const std::exception&) {
            // Standard error has it already.
        }
    });
    platform::ExitLoopOnStopSignal(application);

    platform::TUnitSequence units(UnitTable());
    try {
        if (!units.StartAll(platform::StopRequested, ReportSecondary)) {
            platform::NoteStartOver();
            return StopUnits(units);  // a stop signal during start-up: no window
        }
    } catch (const Global::EAlreadyRunning& error) {
        // The running panel's log and status are not this one's to report in.
        std::fprintf(stderr, "omniKVTlink: %s\n", error.what());
        return 1;
    } catch (...) {
        platform::ShowError(platform::ErrorText(std::current_exception()));
        return 1;
    }

    try {
        iod_u::Form1 = new iod_u::TForm1;
        iod_u::Form1->FormCreate();
    } catch (...) {
        return EndFailedStart(units, std::current_exception());
    }
    platform::NoteStartOver();
    if (!platform::StopRequested()) {
        iod_u::Form1->show();
        application.exec();
    }
    platform::NoteStopProgress();

    // Every worker stops and is joined before FormDestroy, so no synchronised pass runs against
    // a destroyed form or a closed registry.
    platform::TThread::ShutdownAll();
    platform::NoteStopProgress();
    WritePassCounts();

    platform::RunGuarded([] { iod_u::Form1->FormDestroy(); });
    delete iod_u::Form1;
    iod_u::Form1 = nullptr;
    platform::NoteStopProgress();
    return StopUnits(units);
}

}  // namespace

int main(int argc, char** argv) {
    if (app::AnswerCommandLine(argc, argv)) {
        return 0;
    }
    // Past a file size limit a write must fail (and be reported like any failed write), not end
    // the program with SIGXFSZ; a closed standard error must not end it with SIGPIPE.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        platform::InstallStopSignals();
    } catch (...) {
        platform::ShowError(platform::ErrorText(std::current_exception()));
        return 1;
    }
    platform::EndWithinAfterStopSignal(StopDeadline, StartStepDeadline);
    const int exitCode = Run(argc, argv);
    // The way out is done and its code decided; nothing that runs at process exit may change it.
    platform::EndStopDeadline();
    return exitCode;
}
