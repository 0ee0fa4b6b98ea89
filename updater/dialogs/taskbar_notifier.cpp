/*
 * Shows a picture notice that slides in at the taskbar's edge and out again. Show makes a slide
 * plan from the primary screen and the skin's size, so the skin has to be set first. Two timers
 * then step one shared position through that plan and drive the state from Hidden over Appearing
 * and Waiting to Disappearing and back. Painting lays either the caption or the download's text
 * and bar over the skin, and the work text, while set, also switches clicks off. A left click
 * posts the download event to the parent window or, on the close box, starts the slide out.
 */
#include "taskbar_notifier.h"

#include "controls/control_table.h"
#include "controls/resource_paths.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
// While work is shown, the bar and the gap above it take 8 pixels off the bottom of the caption
// rectangle.
constexpr int kProgressHeight = 4;
constexpr int kProgressGap = 4;
const QColor kWorkBackground{0xF7, 0xF9, 0xFC};
const QColor kProgressTrack{0xD5, 0xDE, 0xEA};
const QColor kProgressFill{0x2A, 0x7D, 0xE1};
const QColor kWorkText{0x1F, 0x3A, 0x5F};

constexpr int kProgressMaximum = 100;

// The skin is one picture: what a screen reader needs to hear of it is
// said by controls that lie over its parts, draw nothing and let every
// click through to the notice, whose own handling stays the one that acts.
enum class SpokenKind { Text, Button, Progress };

// Places are in the notice's own pixels, so they have to follow the skin's layout. Show, ShowWork
// and EndWork find the controls again by id.
struct SpokenPart {
    int id;
    SpokenKind kind;
    QRect place;
    const char* name;
};

// The progress entry covers the bar that paintEvent draws: with the dialog's caption rectangle of
// 10, 60, 172, 42 the track comes out at 10, 98, 172, 4 as well. A change to that rectangle or to
// the bar's height needs the same change here.
const SpokenPart kSpokenParts[] = {
    {CTaskbarNotifier::kNoticeTextId, SpokenKind::Text, QRect(10, 24, 172, 78),
     "Update available. A new version of the Orvane print driver is available. Click here to install it."},
    {CTaskbarNotifier::kDownloadButtonId, SpokenKind::Button, QRect(0, 24, 192, 103), "Install the update"},
    {CTaskbarNotifier::kCloseButtonId, SpokenKind::Button, CTaskbarNotifier::kCloseBox, "Close"},
    {CTaskbarNotifier::kProgressBarId, SpokenKind::Progress, QRect(10, 98, 172, 4), "Download progress"},
};

// QAbstractButton leaves paintEvent pure virtual, so even a button that shows nothing has to
// override it.
class SilentButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Holds the value for accessibility only; the bar the user sees is painted by the notice itself.
class SilentProgressBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// The notice becomes the control's Qt parent and so deletes it. CreateSpokenParts uses the result
// unchecked, so a new SpokenKind needs its own case here.
QWidget* CreateSpokenPart(const SpokenPart& part, QWidget* notice) {
    switch (part.kind) {
    case SpokenKind::Text:
        return new QLabel(notice);
    case SpokenKind::Button: {
        auto* button = new SilentButton(notice);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    }
    case SpokenKind::Progress: {
        auto* bar = new SilentProgressBar(notice);
        bar->setRange(0, kProgressMaximum);
        return bar;
    }
    }
    return nullptr;
}

// Right and bottom lie one past the last pixel, unlike QRect::right() and bottom(): 1920 by 1040
// at 0, 0 gives 0, 0, 1920, 1040.
ScreenRect FromQRect(const QRect& rect) {
    return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}

} // namespace

// On X11 the notice is a popup that no window manager places or focuses
// (sway's XWayland would float it in the middle and give it the keyboard,
// in the middle of whatever the user types).
CTaskbarNotifier::CTaskbarNotifier()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    connect(&m_appearing, &QTimer::timeout, this, [this] { OnAppearingTick(); });
    connect(&m_disappearing, &QTimer::timeout, this, [this] { OnDisappearingTick(); });
    CreateSpokenParts();
}

void CTaskbarNotifier::CreateSpokenParts() {
    for (const auto& part : kSpokenParts) {
        QWidget* widget = CreateSpokenPart(part, this);
        widget->setObjectName(QString::number(part.id));
        widget->setProperty(kControlIdProperty, part.id);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setGeometry(part.place);
        widget->setAccessibleName(QString::fromUtf8(part.name));
        // The progress shows only while an update downloads.
        widget->setVisible(part.kind != SpokenKind::Progress);
    }
}

bool CTaskbarNotifier::SetSkin(int resourceId) {
    QPixmap skin(ResourcePath(resourceId, kResourceBitmap));
    // Nothing has changed up to here, so a failed load keeps the earlier skin and size.
    if (skin.isNull()) {
        return false;
    }
    m_skin = skin;
    // Resets the caption to the whole picture, so SetCaptionRect has to come after SetSkin or its
    // rectangle is lost.
    m_captionRect = QRect(QPoint(0, 0), m_skin.size());
    setFixedSize(m_skin.size());
    return true;
}

void CTaskbarNotifier::SetCaptionFonts(const QFont& normal, const QFont& hover) {
    m_captionFont = normal;
    m_hoverCaptionFont = hover;
    update();
}

void CTaskbarNotifier::SetCaptionColours(const QColor& normal, const QColor& hover) {
    m_captionColour = normal;
    m_hoverCaptionColour = hover;
    update();
}

// The available geometry leaves out the space that panels reserve; Show compares it with the full
// screen size to find the taskbar's edge.
ScreenRect CTaskbarNotifier::WorkArea() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? FromQRect(screen->availableGeometry()) : ScreenRect{};
}

// The times are read only when Show plans from Hidden, so a slide already running keeps its pace.
void CTaskbarNotifier::SetSlideTimes(std::uint32_t timeToShowMs, std::uint32_t timeToHideMs) {
    m_timeToShowMs = timeToShowMs;
    m_timeToHideMs = timeToHideMs;
}

void CTaskbarNotifier::Show(const QString& caption) {
    m_caption = caption;
    // The caption is drawn over the skin; a screen reader hears it with the
    // notice's text.
    if (QWidget* text = FindControlWidget(this, kNoticeTextId)) {
        text->setAccessibleDescription(caption);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const ScreenRect work = WorkArea();
    const TaskbarEdge edge = FindTaskbarEdge(work, screen->geometry().width(), screen->geometry().height());
    // Only a hidden notice gets a new plan. One that is coming in or standing just repaints with
    // the new caption, and one that is sliding out jumps straight to its final place.
    switch (m_state) {
    case NotifierState::Hidden:
        // Without a skin there is nothing to show (and no step to take).
        m_plan = PlanSlide(edge, work, m_skin.width(), m_skin.height(), kIncrement, m_timeToShowMs,
                           m_timeToHideMs);
        if (!m_plan) {
            return;
        }
        m_current = m_plan->start;
        PlaceAtCurrentPosition();
        show();
        m_appearing.start(static_cast<int>(m_plan->showStepMs));
        break;
    case NotifierState::Appearing:
    case NotifierState::Waiting:
        update();
        break;
    case NotifierState::Disappearing:
        m_disappearing.stop();
        // A plan exists here: the state leaves Hidden only in a timer tick, and the timers start
        // only once a plan is made.
        m_current = m_plan->shown;
        m_state = NotifierState::Waiting;
        PlaceAtCurrentPosition();
        update();
        break;
    }
}

// Slides out from wherever the notice is, even halfway in. The appearing timer stops first, or
// both timers would move the same position against each other.
void CTaskbarNotifier::Dismiss() {
    if (m_plan && m_state != NotifierState::Hidden) {
        m_appearing.stop();
        m_disappearing.start(static_cast<int>(m_plan->hideStepMs));
    }
}

void CTaskbarNotifier::ShowWork(const QString& text, std::optional<double> done) {
    m_workText = text;
    m_workDone = done;
    if (auto* bar = FindControl<QProgressBar>(this, kProgressBarId)) {
        // The share is clamped and cut to a whole percent, so 0.426 gives 42 and 1.2 gives 100.
        bar->setValue(static_cast<int>(std::clamp(done.value_or(0.0), 0.0, 1.0) * kProgressMaximum));
        bar->setAccessibleDescription(text);
        bar->setVisible(done.has_value());
    }
    // Paints at once rather than through the event loop, because the download reporting here runs
    // on this same thread and keeps the loop waiting.
    repaint();
}

void CTaskbarNotifier::EndWork() {
    m_workText.reset();
    m_workDone.reset();
    if (auto* bar = FindControl<QProgressBar>(this, kProgressBarId)) {
        bar->hide();
    }
    update();
}

void CTaskbarNotifier::OnAppearingTick() {
    m_state = NotifierState::Appearing;
    // A false result marks the last step: the timer stops, but the position reached is still
    // applied below.
    if (!StepIn(*m_plan, m_current)) {
        m_appearing.stop();
        m_state = NotifierState::Waiting;
    }
    PlaceAtCurrentPosition();
}

void CTaskbarNotifier::OnDisappearingTick() {
    m_state = NotifierState::Disappearing;
    // At the end of the way out the window is hidden instead of moved, and the Hidden state lets
    // the next Show plan afresh.
    if (!StepOut(*m_plan, m_current)) {
        m_disappearing.stop();
        hide();
        m_state = NotifierState::Hidden;
        return;
    }
    PlaceAtCurrentPosition();
}

void CTaskbarNotifier::PlaceAtCurrentPosition() {
    move(m_current.x, m_current.y);
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_skin);
    // Work text takes precedence over the caption, which stays stored and is drawn again after
    // EndWork.
    if (m_workText) {
        painter.fillRect(m_captionRect, kWorkBackground);
        painter.setPen(kWorkText);
        painter.setFont(m_captionFont);
        const QRect textArea = m_captionRect.adjusted(0, 0, 0, -(kProgressHeight + kProgressGap));
        painter.drawText(textArea, kTextFlags, *m_workText);
        if (m_workDone) {
            // QRect::bottom() is the last row inside, hence the + 1: for the rectangle 10, 60,
            // 172, 42 it is 101, so the track starts at row 98, below text that ends at row 93.
            // Half done fills 86 of its 172 pixels.
            const QRect track(m_captionRect.left(), m_captionRect.bottom() - kProgressHeight + 1,
                              m_captionRect.width(), kProgressHeight);
            painter.fillRect(track, kProgressTrack);
            const int filled = static_cast<int>(track.width() * std::clamp(*m_workDone, 0.0, 1.0));
            painter.fillRect(QRect(track.topLeft(), QSize(filled, track.height())), kProgressFill);
        }
        return;
    }
    if (!m_caption.isEmpty()) {
        painter.setFont(m_hovered ? m_hoverCaptionFont : m_captionFont);
        painter.setPen(m_hovered ? m_hoverCaptionColour : m_captionColour);
        painter.drawText(m_captionRect, kTextFlags, m_caption);
    }
}

void CTaskbarNotifier::enterEvent(QEnterEvent* event) {
    if (!m_hovered) {
        m_hovered = true;
        repaint();
    }
    QWidget::enterEvent(event);
}

void CTaskbarNotifier::leaveEvent(QEvent* event) {
    if (m_hovered) {
        m_hovered = false;
        repaint();
    }
    QWidget::leaveEvent(event);
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // While work text is set, clicks do nothing, even on the close box, so the notice cannot ask
    // for a second download meanwhile.
    if (event->button() != Qt::LeftButton || m_workText) {
        return;
    }
    if (kCloseBox.contains(event->position().toPoint())) {
        Dismiss();
        return;
    }
    // The notice stays while the update downloads, showing how far it is;
    // the window dismisses it should the download fail.
    if (m_parentWindow) {
        // postEvent takes ownership of the event and returns at once; the download starts later
        // from the event loop, when this handler is done. The QPointer turns null if the window is
        // destroyed, and a click then only dismisses the notice.
        QCoreApplication::postEvent(m_parentWindow, new QEvent(WM_START_DOWNLOAD));
    } else {
        Dismiss();
    }
}

} // namespace orvane
