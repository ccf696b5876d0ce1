#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

// Reports an error the way the whole program does: "omniKVTlink: " + text on standard error and,
// when a display exists, text in a modal QMessageBox::critical whose title names the program.
// Callable from the GUI thread only.
//
// Once a stop signal has arrived no box is shown (the program must end, not wait for a click):
// the text goes to standard error and to the error log set with SetErrorLog instead.
//
// Tests: a modal box would block an offscreen run, so on the "offscreen" and "minimal" platforms
// no box is shown. Instead of the box,
//  - SetErrorBoxRecorder(f) makes every box call f(text) (in-process tests);
//  - the environment variable OMNI_ERROR_BOX_LOG=<file> appends each box's text as one line to
//    that file (end-to-end tests of the real program).
void ShowError(const std::string& text);

// The message shown for an exception: its what(), or a fixed text for foreign throws.
std::string ErrorText(std::exception_ptr error);

// Runs one step the way the toolkit runs an event handler: an exception is reported with
// ShowError and the program goes on. Returns false when the step failed.
bool RunGuarded(const std::function<void()>& step);

// An empty function restores the box.
void SetErrorBoxRecorder(std::function<void(const std::string& message)> recorder);

// Where errors go besides standard error once boxes are no longer shown; it must not raise.
void SetErrorLog(std::function<void(const std::string& text)> log);

}  // namespace platform
