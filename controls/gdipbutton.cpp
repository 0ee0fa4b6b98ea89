#include "gdipbutton.h"

#include "controls/memdc.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

namespace orvane {

namespace {

// The pictures sit one pixel right of and below the button's corner; their
// last column and row fall outside the button.
constexpr QPoint kPictureOffset(1, 1);

qreal HighestScreenDensity() {
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// The scale of the form to load: the dense one for a dense screen when the
// program has it (a slightly smaller picture looks better than a stretched one).
int ScaleToLoad(int id, const char* type, qreal devicePixelRatio) {
    const bool dense = devicePixelRatio > 1.0 && QFile::exists(ResourcePath(id, type, kHighDensityScale));
    return dense ? kHighDensityScale : 1;
}

} // namespace

bool CGdiPlusBitmapResource::Load(int id, const char* type) {
    return Load(id, type, HighestScreenDensity());
}

bool CGdiPlusBitmapResource::Load(int id, const char* type, qreal devicePixelRatio) {
    Empty();
    const int scale = ScaleToLoad(id, type, devicePixelRatio);
    QFile file(ResourcePath(id, type, scale));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return false;
    }
    image_ = QImage::fromData(bytes);
    image_.setDevicePixelRatio(scale);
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
    lastShown_ = nullptr;
    standard_ = LoadPicture(id, type);
    return standard_->IsLoaded();
}

bool CGdipButton::LoadPressedImage(int id, const char* type) {
    lastShown_ = nullptr;
    pressed_ = LoadPicture(id, type);
    hasPressed_ = true;
    return pressed_->IsLoaded();
}

bool CGdipButton::LoadHoverImage(int id, const char* type) {
    lastShown_ = nullptr;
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

const QImage* CGdipButton::PictureToShow() const {
    const QImage* standard = &standard_->Image();
    if (!isEnabled()) {
        return standard;
    }
    if (isDown()) {
        const bool ownPressedPicture = hasPressed_ && pressed_->IsLoaded();
        return ownPressedPicture ? &pressed_->Image() : lastShown_;
    }
    const bool ownHoverPicture = hasHover_ && hover_->IsLoaded();
    return hovering_ && ownHoverPicture ? &hover_->Image() : standard;
}

void CGdipButton::paintEvent(QPaintEvent*) {
    if (!standard_ || !standard_->IsLoaded()) {
        return;
    }
    const QImage* picture = PictureToShow();
    if (!picture) {
        picture = &standard_->Image();
    }
    // Composed anew each time: the parent's background may have changed
    // since the last drawing.
    QPainter painter(this);
    painter.drawPixmap(0, 0, ComposeOver(SnapshotParentBackground(), *picture));
    lastShown_ = picture;
}

void CGdipButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (actsOnEnter_ && enter && plain) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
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
