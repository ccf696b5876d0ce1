/*
 * Writes each error to standard error first, then to at most one further place: the error log
 * after a stop request, otherwise the recorder, the file named by the environment, or a modal box,
 * in that order. RunGuarded turns whatever a step throws into text with ErrorText and sends it
 * down the same path. The recorder and the log are shared by the whole process and stay empty
 * until set.
 */
#include "platform/widgets/ErrorBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/StopSignals.h"

namespace platform {

namespace {

std::function<void(const std::string&)>& Recorder() {
    static std::function<void(const std::string&)> recorder;
    return recorder;
}

std::function<void(const std::string&)>& ErrorLog() {
    static std::function<void(const std::string&)> log;
    return log;
}

bool DisplayExists() {
    // A message box needs an application object, so without one the answer is no before the
    // platform name is asked for.
    if (QGuiApplication::instance() == nullptr) {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

void ShowError(const std::string& text) {
    std::fprintf(stderr, "omniKVTlink: %s\n", text.c_str());
    std::fflush(stderr);
    if (StopRequested()) {
        if (ErrorLog()) {
            ErrorLog()(text);
        }
        return;
    }
    if (Recorder()) {
        Recorder()(text);
        return;
    }
    // A variable that is set but empty counts as not set.
    if (const char* logFile = std::getenv("OMNI_ERROR_BOX_LOG"); logFile != nullptr && *logFile) {
        std::ofstream(logFile, std::ios::app | std::ios::binary) << text << '\n';
        return;
    }
    if (DisplayExists()) {
        QMessageBox::critical(nullptr, QStringLiteral("omniKVTlink"), QString::fromStdString(text));
    }
}

std::string ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool RunGuarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (...) {
        ShowError(ErrorText(std::current_exception()));
        return false;
    }
}

void SetErrorBoxRecorder(std::function<void(const std::string&)> recorder) {
    Recorder() = std::move(recorder);
}

void SetErrorLog(std::function<void(const std::string&)> log) {
    ErrorLog() = std::move(log);
}

}  // namespace platform
