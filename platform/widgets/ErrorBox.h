#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Reports an error the way the whole program does: "omniKVTlink: " + text on standard error and,
// when a display exists, in a modal QMessageBox::critical. Callable from the GUI thread only.
//
// Tests: a modal box would block an offscreen run, so on the "offscreen" and "minimal" platforms
// no box is shown. Instead of the box,
//  - SetErrorBoxRecorder(f) makes every report call f(message) (in-process tests);
//  - the environment variable OMNI_ERROR_BOX_LOG=<file> appends each message as one line to
//    that file (end-to-end tests of the real program).
void ShowError(const std::string& text);

// The message shown for an exception: its what(), or a fixed text for foreign throws.
std::string ErrorText(std::exception_ptr error);

// Runs one step the way the toolkit runs an event handler: an exception is reported with
// ShowError and the program goes on. Returns false when the step failed.
bool RunGuarded(const std::function<void()>& step);

// An empty function restores the box.
void SetErrorBoxRecorder(std::function<void(const std::string& message)> recorder);

}  // namespace platform
