#pragma once

#include <QApplication>

namespace platform {

// The application object. Every event passes through notify(), worker threads' synchronised
// calls included, so it is the one place where an exception escaping an event handler is
// caught: it is reported with ShowError and the message loop goes on.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
