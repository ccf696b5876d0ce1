#pragma once

#include <QImage>
#include <QPixmap>

#include "platform/widgets/TGraphicControl.h"

namespace platform {

// The toolkit's image: the picture drawn at its own size in the top-left corner, neither
// stretched nor centred. With Transparent on, the colour of the picture's bottom-left pixel is
// not drawn.
class TImage : public TGraphicControl {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent);

    void SetPicture(const QImage& picture);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Prepare();

    QImage FPicture;
    QPixmap FDrawn;
    bool FTransparent = false;
};

}  // namespace platform
