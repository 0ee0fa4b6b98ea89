#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <vector>

class QTimer;

namespace orvane {

// Plays a GIF resource (GIF87a or GIF89a), looping forever. Each frame stays
// GifFrameDurationMs(its delay value). Frames are composed by Qt's decoder,
// which honours the disposal methods (restore-previous included), and shown
// over the GIF's background colour, so at the end of each loop the area is
// cleared to that colour before the first frame shows again. A one-frame GIF,
// or another picture format, is shown as a still picture. The frames are
// driven by a timer on the user-interface thread.
class CPictureBoxEx : public QWidget {
    Q_OBJECT

public:
    explicit CPictureBoxEx(QWidget* parent = nullptr);
    ~CPictureBoxEx() override;

    // Stops playing and loads the GIF resource; false when it is missing or
    // does not decode (then nothing is shown).
    bool Load(int gifId);
    bool LoadFromBytes(const QByteArray& bytes);

    // Start does nothing for a still picture.
    void Start();
    void Stop();
    bool IsPlaying() const;

    int FrameCount() const { return static_cast<int>(frames_.size()); }
    int CurrentFrame() const { return current_; }
    std::vector<int> FrameDurationsMs() const;
    QColor BackgroundColor() const { return background_; }

    QSize sizeHint() const override;

signals:
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QImage image; // composed: the whole logical screen
        int durationMs = 0;
    };

    void Unload();
    bool DecodeGifFrames(const QByteArray& bytes);
    void ShowFrame(int index);
    void Advance();

    std::vector<Frame> frames_;
    QImage canvas_;
    QColor background_;
    QTimer* timer_ = nullptr;
    int current_ = -1;
};

} // namespace orvane
