#pragma once

#include "controls/resource_paths.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <memory>

namespace orvane {

// Owns one decoded picture, or none.
class CGdiPlusBitmap {
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    bool IsLoaded() const { return !image_.isNull(); }
    const QImage& Image() const { return image_; }

protected:
    QImage image_;
};

// A picture taken from the running program's own resources by number and type.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    // Releases the current picture first. Fails when the resource is missing,
    // empty or not a picture.
    bool Load(int id, const char* type = kResourcePng);
    void Empty();
};

// A push button drawn only from pictures: a standard one, and optionally a
// pressed and a hover one. The first time it is about to be drawn, it takes
// a snapshot of its parent's background under it and composes every state
// over that snapshot once; later it only copies the composed state. A
// disabled button looks the same as an enabled one and no focus frame is
// drawn. Without a standard picture it draws nothing of its own. A double
// click counts as two clicks: its second press acts like the first (Qt's
// default handling, left in place on purpose).
class CGdipButton : public QPushButton {
    Q_OBJECT

public:
    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    bool LoadStdImage(int id, const char* type = kResourcePng);
    bool LoadPressedImage(int id, const char* type = kResourcePng);
    bool LoadHoverImage(int id, const char* type = kResourcePng);

    bool HasPressedImage() const { return hasPressed_; }
    bool HasHoverImage() const { return hasHover_; }
    bool IsHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static std::unique_ptr<CGdiPlusBitmapResource> LoadPicture(int id, const char* type);
    QPixmap SnapshotParentBackground() const;
    QPixmap ComposeOver(const QPixmap& background, const QImage& picture) const;
    void MakeRenderings();
    const QPixmap* RenderingToShow() const;

    std::unique_ptr<CGdiPlusBitmapResource> standard_;
    std::unique_ptr<CGdiPlusBitmapResource> pressed_;
    std::unique_ptr<CGdiPlusBitmapResource> hover_;
    bool hasPressed_ = false;
    bool hasHover_ = false;
    bool hovering_ = false;
    bool rendered_ = false;
    QPixmap normalRendering_;
    QPixmap pressedRendering_;
    QPixmap hoverRendering_;
    // While pressed without a pressed picture the button keeps showing what
    // it showed last, as if it had not been drawn at all.
    const QPixmap* lastShown_ = nullptr;
};

} // namespace orvane
