#include "picture_box_ex.h"

#include "cloudclient/dialogs/gif_rules.h"
#include "controls/resource_paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <span>

namespace orvane {

namespace {

// Qt reports a frame's delay in milliseconds, ten per unit of the file (and
// already turns the values 0 and 1 into 10, which the rule treats alike).
constexpr int kQtMsPerDelayUnit = 10;
// A guard against a file that claims endless frames.
constexpr int kMostFrames = 1000;

std::optional<GifScreen> ScreenOf(const QByteArray& bytes) {
    return ParseGifScreen(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

} // namespace

CPictureBoxEx::CPictureBoxEx(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CPictureBoxEx::Advance);
}

CPictureBoxEx::~CPictureBoxEx() {
    Stop();
}

bool CPictureBoxEx::Load(int gifId) {
    QFile file(ResourcePath(gifId, kResourceGif));
    if (!file.open(QIODevice::ReadOnly)) {
        Unload();
        return false;
    }
    return LoadFromBytes(file.readAll());
}

void CPictureBoxEx::Unload() {
    Stop();
    frames_.clear();
    canvas_ = QImage();
    current_ = -1;
    update();
}

bool CPictureBoxEx::DecodeGifFrames(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    while (static_cast<int>(frames_.size()) < kMostFrames) {
        QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        const int delayValue = reader.nextImageDelay() / kQtMsPerDelayUnit;
        frames_.push_back({std::move(image), GifFrameDurationMs(delayValue)});
    }
    return !frames_.empty();
}

bool CPictureBoxEx::LoadFromBytes(const QByteArray& bytes) {
    Unload();
    const std::optional<GifScreen> screen = ScreenOf(bytes);
    background_ = QColor::fromRgb(screen ? screen->backgroundRgb : kGifWhite);
    if (!screen || !DecodeGifFrames(bytes)) {
        // Not a GIF (or not a readable one): shown still if it is a picture at all.
        QImage still = QImage::fromData(bytes);
        if (still.isNull()) {
            return false;
        }
        frames_.push_back({std::move(still), 0});
    }
    ShowFrame(0);
    updateGeometry();
    return true;
}

void CPictureBoxEx::Start() {
    if (frames_.size() < 2 || timer_->isActive()) {
        return;
    }
    timer_->start(frames_[current_].durationMs);
}

void CPictureBoxEx::Stop() {
    timer_->stop();
}

bool CPictureBoxEx::IsPlaying() const {
    return timer_->isActive();
}

std::vector<int> CPictureBoxEx::FrameDurationsMs() const {
    std::vector<int> durations;
    durations.reserve(frames_.size());
    for (const Frame& frame : frames_) {
        durations.push_back(frame.durationMs);
    }
    return durations;
}

QSize CPictureBoxEx::sizeHint() const {
    return canvas_.isNull() ? QWidget::sizeHint() : canvas_.size();
}

void CPictureBoxEx::ShowFrame(int index) {
    const Frame& frame = frames_[index];
    // Qt's frames come composed with the earlier ones of their loop. Each is
    // put over a fresh fill of the background colour, so whatever a loop
    // leaves transparent shows that colour, and when the loop starts over the
    // area is cleared to it.
    canvas_ = QImage(frame.image.size(), QImage::Format_ARGB32_Premultiplied);
    canvas_.fill(background_);
    QPainter painter(&canvas_);
    painter.drawImage(0, 0, frame.image);
    painter.end();
    current_ = index;
    update();
    emit frameShown(index);
}

void CPictureBoxEx::Advance() {
    const int next = (current_ + 1) % FrameCount();
    ShowFrame(next);
    timer_->start(frames_[next].durationMs);
}

void CPictureBoxEx::paintEvent(QPaintEvent*) {
    if (canvas_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.drawImage(0, 0, canvas_);
}

} // namespace orvane
