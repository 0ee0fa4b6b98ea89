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
    // empty or not a picture. On screens denser than one image pixel per
    // logical pixel (the highest density of the application's screens) the
    // "@2x" form is taken where the program has one; its device pixel ratio
    // is then 2, so it is drawn at the same logical size, twice as sharp.
    bool Load(int id, const char* type = kResourcePng);
    // The same for screens of the given density.
    bool Load(int id, const char* type, qreal devicePixelRatio);
    void Empty();
};

// A push button drawn only from pictures: a standard one, and optionally a
// pressed and a hover one. Every time it is drawn it composes the picture of
// its state over its parent's background as the parent draws it now, so a
// parent that changes its background (a list row when it is marked) shows
// through the picture's transparent parts. A disabled button shows its
// standard picture whatever the pointer does, and otherwise looks the same as
// an enabled one; no focus frame is drawn. Without a standard picture it
// draws nothing of its own. A double click counts as two clicks: its second
// press acts like the first (Qt's default handling, left in place on purpose).
class CGdipButton : public QPushButton {
    Q_OBJECT

public:
    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    bool LoadStdImage(int id, const char* type = kResourcePng);
    bool LoadPressedImage(int id, const char* type = kResourcePng);
    bool LoadHoverImage(int id, const char* type = kResourcePng);

    // On: Enter and Return on the focused button click it. Off (the
    // default): they are left to the dialog, which presses its default
    // button. Space clicks the focused button either way.
    void SetActsOnEnter(bool on) { actsOnEnter_ = on; }
    bool ActsOnEnter() const { return actsOnEnter_; }

    bool HasPressedImage() const { return hasPressed_; }
    bool HasHoverImage() const { return hasHover_; }
    bool IsHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static std::unique_ptr<CGdiPlusBitmapResource> LoadPicture(int id, const char* type);
    QPixmap SnapshotParentBackground() const;
    QPixmap ComposeOver(const QPixmap& background, const QImage& picture) const;
    const QImage* PictureToShow() const;

    std::unique_ptr<CGdiPlusBitmapResource> standard_;
    std::unique_ptr<CGdiPlusBitmapResource> pressed_;
    std::unique_ptr<CGdiPlusBitmapResource> hover_;
    bool hasPressed_ = false;
    bool hasHover_ = false;
    bool hovering_ = false;
    bool actsOnEnter_ = false;
    // While pressed without a pressed picture the button keeps showing the
    // picture it showed last, as if it had not been drawn anew.
    const QImage* lastShown_ = nullptr;
};

} // namespace orvane
