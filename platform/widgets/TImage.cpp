/*
 * Keeps the source picture beside a ready-to-draw pixmap. Both setters rebuild the pixmap through
 * Prepare, so painting only has to copy it.
 */
#include "platform/widgets/TImage.h"

#include <QBitmap>
#include <QPainter>

namespace platform {

TImage::TImage(QWidget* parent) : TGraphicControl(parent) {}

void TImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    Prepare();
}

void TImage::SetTransparent(bool transparent) {
    FTransparent = transparent;
    Prepare();
}

void TImage::Prepare() {
    FDrawn = QPixmap::fromImage(FPicture);
    // A null picture has no bottom-left pixel to take the key colour from, so it is ruled out
    // first.
    if (FTransparent && !FPicture.isNull()) {
        const QRgb key = FPicture.pixel(0, FPicture.height() - 1);
        FDrawn.setMask(QBitmap::fromImage(FPicture.createMaskFromColor(key, Qt::MaskInColor)));
    }
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (FDrawn.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, FDrawn);
}

}  // namespace platform
