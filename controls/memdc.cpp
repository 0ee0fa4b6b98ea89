/*
 * Paints onto a transparent off-screen pixmap sized in device pixels.
 */
#include "memdc.h"

namespace orvane {

CMemDC::CMemDC(QSize size, qreal devicePixelRatio) : pixmap_(size * devicePixelRatio) {
    pixmap_.setDevicePixelRatio(devicePixelRatio);
    pixmap_.fill(Qt::transparent);
    painter_ = std::make_unique<QPainter>(&pixmap_);
}

CMemDC::~CMemDC() = default;

QPixmap CMemDC::Finish() {
    // The painter must end before its pixmap is moved out.
    painter_.reset();
    return std::move(pixmap_);
}

} // namespace orvane
