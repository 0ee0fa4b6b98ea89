#pragma once

#include <QPainter>
#include <QPixmap>

#include <memory>

namespace orvane {

// An off-screen drawing surface of a widget's size. A picture is composed
// here once and later copied to the screen in one go, so the screen never
// shows a half-drawn state.
class CMemDC {
public:
    CMemDC(QSize size, qreal devicePixelRatio);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    QPainter& Painter() { return *painter_; }

    // Ends drawing and hands over the picture; the surface is spent afterwards.
    QPixmap Finish();

private:
    QPixmap pixmap_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace orvane
