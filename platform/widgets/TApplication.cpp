/*
 * Wraps Qt's event dispatch so that an exception from a handler becomes an error report and
 * notify() returns false.
 */
#include "platform/widgets/TApplication.h"

#include "platform/widgets/ErrorBox.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowError(ErrorText(std::current_exception()));
        return false;
    }
}

}  // namespace platform
