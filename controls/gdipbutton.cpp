#include "gdipbutton.h"

#include "controls/memdc.h"

#include <QFile>
#include <QPainter>

namespace orvane {

namespace {

// The pictures sit one pixel right of and below the button's corner; their
// last column and row fall outside the button.
constexpr QPoint kPictureOffset(1, 1);

} // namespace

bool CGdiPlusBitmapResource::Load(int id, const char* type) {
    Empty();
    QFile file(ResourcePath(id, type));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return false;
    }
    image_ = QImage::fromData(bytes);
    return !image_.isNull();
}

void CGdiPlusBitmapResource::Empty() {
    image_ = QImage();
}

CGdipButton::CGdipButton(QWidget* parent) : QPushButton(parent) {}

CGdipButton::~CGdipButton() = default;

std::unique_ptr<CGdiPlusBitmapResource> CGdipButton::LoadPicture(int id, const char* type) {
    auto picture = std::make_unique<CGdiPlusBitmapResource>();
    picture->Load(id, type);
    return picture;
}

bool CGdipButton::LoadStdImage(int id, const char* type) {
    standard_ = LoadPicture(id, type);
    return standard_->IsLoaded();
}

bool CGdipButton::LoadPressedImage(int id, const char* type) {
    pressed_ = LoadPicture(id, type);
    hasPressed_ = true;
    return pressed_->IsLoaded();
}

bool CGdipButton::LoadHoverImage(int id, const char* type) {
    hover_ = LoadPicture(id, type);
    hasHover_ = true;
    return hover_->IsLoaded();
}

QPixmap CGdipButton::SnapshotParentBackground() const {
    CMemDC surface(size(), devicePixelRatioF());
    if (QWidget* parent = parentWidget()) {
        // Only the parent's own painting: sibling controls (and this button)
        // do not belong to the background.
        parent->render(&surface.Painter(), QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    return surface.Finish();
}

QPixmap CGdipButton::ComposeOver(const QPixmap& background, const QImage& picture) const {
    CMemDC surface(size(), devicePixelRatioF());
    QPainter& painter = surface.Painter();
    painter.drawPixmap(0, 0, background);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(kPictureOffset, size()), picture);
    return surface.Finish();
}

void CGdipButton::MakeRenderings() {
    const QPixmap background = SnapshotParentBackground();
    normalRendering_ = ComposeOver(background, standard_->Image());
    if (hasPressed_ && pressed_->IsLoaded()) {
        pressedRendering_ = ComposeOver(background, pressed_->Image());
    }
    const bool ownHoverPicture = hasHover_ && hover_->IsLoaded();
    hoverRendering_ = ComposeOver(background, ownHoverPicture ? hover_->Image() : standard_->Image());
    rendered_ = true;
}

const QPixmap* CGdipButton::RenderingToShow() const {
    if (isDown()) {
        return pressedRendering_.isNull() ? lastShown_ : &pressedRendering_;
    }
    return hovering_ ? &hoverRendering_ : &normalRendering_;
}

void CGdipButton::paintEvent(QPaintEvent*) {
    if (!standard_ || !standard_->IsLoaded()) {
        return;
    }
    if (!rendered_) {
        MakeRenderings();
    }
    const QPixmap* rendering = RenderingToShow();
    if (!rendering) {
        rendering = &normalRendering_;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, *rendering);
    lastShown_ = rendering;
}

void CGdipButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CGdipButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace orvane
