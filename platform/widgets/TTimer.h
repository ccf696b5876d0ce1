#pragma once

#include <QTimer>

namespace platform {

// The toolkit's timer: Enabled and Interval, a Tag, and the tick as QTimer::timeout.
class TTimer : public QTimer {
    Q_OBJECT

  public:
    explicit TTimer(QObject* parent = nullptr);

    bool Enabled() const { return isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return interval(); }
    void SetInterval(int milliseconds) { setInterval(milliseconds); }

    int Tag = 0;
};

}  // namespace platform
