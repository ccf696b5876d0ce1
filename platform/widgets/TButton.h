#pragma once

#include <QString>
#include <QWidget>

namespace platform {

// The toolkit's push button, drawn here in the classic raised look. It reports mouse down and
// mouse up for every mouse button, so a step repeats for as long as any button is held.
class TButton : public QWidget {
    Q_OBJECT

  public:
    static constexpr int DefaultHeight = 25;
    static constexpr int DefaultWidth = 75;

    explicit TButton(QWidget* parent);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    void SetFontName(const QString& name);
    void SetFontSize(int points);

    void SetHint(const QString& hint);
    QString Hint() const;
    void SetShowHint(bool show);

    bool Down() const { return FDown; }

    int Tag = 0;

  signals:
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString FCaption;
    bool FDown = false;
};

}  // namespace platform
