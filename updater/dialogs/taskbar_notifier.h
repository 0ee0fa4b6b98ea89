#pragma once

#include "updater/notifier_motion.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace orvane {

// The event a click on the notice posts to its parent window: download the
// update.
inline const QEvent::Type WM_START_DOWNLOAD = static_cast<QEvent::Type>(QEvent::User + 123);

// A borderless notice that slides in from the taskbar's edge of the screen,
// stays until it is clicked, and slides out again. Its picture (the skin)
// carries the message; a click anywhere but the close box asks the parent
// window to download the update.
class CTaskbarNotifier final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIncrement = 2;
    static constexpr std::uint32_t kTimeToShowMs = 500;
    static constexpr std::uint32_t kTimeToHideMs = 3000;
    // The close box drawn in the skin.
    static constexpr QRect kCloseBox{169, 4, 21, 16};
    // The parts a screen reader tells apart, each a control that draws
    // nothing over the place the skin shows it (see the table in the .cpp).
    static constexpr int kNoticeTextId = 1;
    static constexpr int kDownloadButtonId = 2;
    static constexpr int kCloseButtonId = 3;
    static constexpr int kProgressBarId = 4;

    CTaskbarNotifier();

    // The window that receives WM_START_DOWNLOAD.
    void SetParentWindow(QObject* parent) { m_parentWindow = parent; }
    // Loads the BITMAP resource; the notice takes its size. False when it
    // cannot be loaded (the notice then never shows).
    bool SetSkin(int resourceId);
    void SetCaptionFonts(const QFont& normal, const QFont& hover);
    void SetCaptionColours(const QColor& normal, const QColor& hover);
    void SetCaptionRect(const QRect& rect) { m_captionRect = rect; }

    // Slides the notice in (or back in while it slides out) at the
    // taskbar's edge of the primary screen; `caption`, when given, is drawn
    // over the skin and is the notice text's description for screen readers.
    void Show(const QString& caption = {});
    // How long the slides take from the next Show on (kTimeToShowMs and
    // kTimeToHideMs unless set): windows that only wait for a slide to end
    // need not take the notice's own time.
    void SetSlideTimes(std::uint32_t timeToShowMs, std::uint32_t timeToHideMs);
    // Starts the slide out.
    void Dismiss();

    // While an update downloads: the text and, when the size is known, how
    // much has arrived (0 ... 1), drawn over the message.
    void ShowWork(const QString& text, std::optional<double> done = std::nullopt);
    void EndWork();

    NotifierState State() const { return m_state; }
    bool Hovered() const { return m_hovered; }
    QSize SkinSize() const { return m_skin.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateSpokenParts();
    void OnAppearingTick();
    void OnDisappearingTick();
    void PlaceAtCurrentPosition();
    ScreenRect WorkArea() const;

    QPointer<QObject> m_parentWindow;
    QPixmap m_skin;
    QFont m_captionFont;
    QFont m_hoverCaptionFont;
    QColor m_captionColour{Qt::black};
    QColor m_hoverCaptionColour{Qt::black};
    QRect m_captionRect;
    QString m_caption;
    bool m_hovered = false;
    NotifierState m_state = NotifierState::Hidden;
    std::optional<SlidePlan> m_plan;
    std::uint32_t m_timeToShowMs = kTimeToShowMs;
    std::uint32_t m_timeToHideMs = kTimeToHideMs;
    ScreenPoint m_current;
    QTimer m_appearing;
    QTimer m_disappearing;
    std::optional<QString> m_workText;
    std::optional<double> m_workDone;
};

} // namespace orvane
