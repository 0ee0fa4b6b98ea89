/*
 * Draws a label as a link and opens its target through the user's default program. Mouse, keyboard
 * and screen reader all end in OpenTarget, whose result reaches TakeOpeningOutcome either at once
 * or, while the opener still runs, through a notifier on its descriptor. Attach has to run once
 * the text and target are set: it makes the fonts, and until then FitToText does nothing and the
 * setters for target and underline mode only store their values. Hovering starts with a mouse move
 * and is ended by a timer or by opening the target.
 */
#include "hyperlink.h"

#include "controls/accessible_interface.h"
#include "controls/control_table.h"
#include "legacy/hyperlink_open.h"
#include "platform/message_service.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyleOptionFocusRect>

#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kMessageCaption = "NorvikUI";
constexpr int kHoverCheckMs = 100;

// A link for a screen reader: named by its text unless it has a name of its
// own, with its target as the description, and "press" to follow it.
class AccessibleHyperLink : public QAccessibleWidget {
public:
    explicit AccessibleHyperLink(CHyperLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return AccessibleNameOr(link(), link()->text());
        }
        // A description set on the widget itself goes before the target.
        if (kind == QAccessible::Description && link()->accessibleDescription().isEmpty()) {
            return QString::fromStdString(link()->Target());
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        state.traversed = link()->Visited();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            link()->Follow();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    CHyperLink* link() const { return static_cast<CHyperLink*>(object()); }
};

bool FollowsTheLink(const QKeyEvent* event) {
    // With Ctrl, Alt or Shift held, the key is left to QLabel.
    const int key = event->key();
    return event->modifiers() == Qt::NoModifier &&
           (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    InstallAccessibleInterface<CHyperLink, AccessibleHyperLink>();
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    setTextFormat(Qt::PlainText);
    // Reached by Tab as by a click, as every link.
    setFocusPolicy(Qt::StrongFocus);
    // The fill uses the palette's Window colour, so that role is given the Button colour below.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    // Moves over the link start the hover without a button held.
    setMouseTracking(true);
    m_hoverTimer.setInterval(kHoverCheckMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { CheckHover(); });
}

void CHyperLink::Attach() {
    if (text().isEmpty()) {
        setText(QString::fromStdString(m_target));
    }
    // Both fonts are copies of the font held now; a later setFont does not reach them, and
    // SetUnderlineMode would put one of these back.
    m_standardFont = font();
    m_underlinedFont = font();
    m_underlinedFont.setUnderline(true);
    // Set before FitToText, which returns at once while the link is not attached, and after the
    // underlined font it measures with.
    m_attached = true;
    FitToText();
    if (!m_hoverCursor) {
        LoadHandCursor();
    }
    setFont(m_underlineMode == UnderlineAlways ? m_underlinedFont : m_standardFont);
    setToolTip(PlainTextToolTip(QString::fromStdString(m_target)));
}

void CHyperLink::SetTarget(const std::string& target) {
    m_target = target;
    if (m_attached) {
        FitToText();
        setToolTip(PlainTextToolTip(QString::fromStdString(m_target)));
    }
}

void CHyperLink::SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_linkColour = link;
    m_visitedColour = visited;
    // An invalid hover colour stands for the system's highlight colour.
    m_hoverColour = hover.isValid() ? hover : palette().color(QPalette::Highlight);
    update();
}

void CHyperLink::MarkVisited(bool visited) {
    m_visited = visited;
    update();
}

void CHyperLink::SetUnderlineMode(int mode) {
    if (mode == m_underlineMode) {
        return;
    }
    m_underlineMode = mode;
    // Before Attach there are no fonts to choose from; Attach picks one by the stored mode.
    if (m_attached) {
        setFont(mode == UnderlineAlways ? m_underlinedFont : m_standardFont);
        update();
    }
}

void CHyperLink::SetHoverCursor(const std::optional<QCursor>& cursor) {
    m_hoverCursor = cursor;
    if (m_hoverCursor) {
        setCursor(*m_hoverCursor);
    } else {
        LoadHandCursor();
    }
}

void CHyperLink::LoadHandCursor() {
    // A cursor already set is kept. SetHoverCursor empties m_hoverCursor first, so passing nullopt
    // does bring the hand cursor back.
    if (!m_hoverCursor) {
        m_hoverCursor = QCursor(Qt::PointingHandCursor);
        setCursor(*m_hoverCursor);
    }
}

void CHyperLink::SetFitToText(bool fit) {
    m_fitToText = fit;
    FitToText();
}

QColor CHyperLink::TextColour() const {
    // Hovering goes before visited, and visited before the plain link colour.
    return m_hovering ? m_hoverColour : m_visited ? m_visitedColour : m_linkColour;
}

void CHyperLink::FitToText() {
    if (!m_fitToText || !m_attached) {
        return;
    }
    // Measured with the underlined font, as the widest of the two.
    const QSize textSize = QFontMetrics(m_underlinedFont).size(Qt::TextSingleLine, text());
    QRect area = geometry();
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter) {
        // setTop keeps the bottom edge, so the height is set afterwards. With top 10, height 30
        // and a text 14 high, the top moves to 10 + 8 = 18 and the control then covers 18 to 31.
        area.setTop(area.top() + (area.height() - textSize.height()) / 2);
    }
    area.setHeight(textSize.height());
    if (align & Qt::AlignHCenter) {
        area.setLeft(area.left() + (area.width() - textSize.width()) / 2);
        area.setWidth(textSize.width());
    } else if (align & Qt::AlignRight) {
        // QRect::right() is left + width - 1, hence the 1 added. From left 0 and width 100, a text
        // 40 wide gives 99 + 1 - 40 = 60, and the right edge stays at 99.
        area.setLeft(area.right() + 1 - textSize.width());
    } else {
        area.setWidth(textSize.width());
    }
    setGeometry(area);
}

void CHyperLink::paintEvent(QPaintEvent* event) {
    QPalette colours = palette();
    // The colour is chosen at each painting, so code that changes the hover, the visited mark or
    // the colours only has to call update().
    colours.setColor(QPalette::WindowText, TextColour());
    setPalette(colours);
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    if (FollowsTheLink(event)) {
        Follow();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CHyperLink::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void CHyperLink::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move starts the timer; restarting it on each move would put off CheckHover
    // for as long as the pointer keeps moving.
    if (!m_hovering) {
        m_hovering = true;
        m_hoverTimer.start();
        update();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::CheckHover() {
    // Leaving the link brings no mouse move here, so the pointer's position is asked for instead;
    // the colour may lag behind by one timer period.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_hovering = false;
        m_hoverTimer.stop();
        update();
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the link and released elsewhere opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OpenTarget();
    }
}

void CHyperLink::Follow() {
    OpenTarget();
}

void CHyperLink::OpenTarget() {
    m_hovering = false;
    m_hoverTimer.stop();
    Opening opening = StartOpeningWithDefaultProgram(m_target);
    // No descriptor means there is nothing to wait for, and the code is already the outcome.
    if (!opening.ended.valid()) {
        TakeOpeningOutcome(opening.code);
        return;
    }
    // Release gives up ownership of the descriptor; the handler in WatchOpening closes it.
    WatchOpening(opening.ended.Release());
}

void CHyperLink::WatchOpening(int ended) {
    // The watch belongs to the application, not to the link: a window
    // closed before the browser exits still has its opener's report read.
    auto* watch = new QSocketNotifier(ended, QSocketNotifier::Read, QCoreApplication::instance());
    // Turns null when the link is destroyed, and the handler then drops the code after reading it.
    const QPointer<CHyperLink> link(this);
    connect(watch, &QSocketNotifier::activated, watch, [watch, ended, link] {
        // Switched off before the descriptor is closed, as a notifier must not go on watching a
        // closed number that may be given out again.
        watch->setEnabled(false);
        const int code = ReadOpeningOutcome(ended);
        ::close(ended);
        // Deleted later because this handler runs inside the notifier's own signal.
        watch->deleteLater();
        if (link) {
            link->TakeOpeningOutcome(code);
        }
    });
}

void CHyperLink::TakeOpeningOutcome(int code) {
    if (OpenSucceeded(code)) {
        MarkVisited(true);
        return;
    }
    QApplication::beep();
    ShowOpenError(code);
}

void CHyperLink::ShowOpenError(int code) {
    ShowMessage(kMessageCaption, OpenErrorText(code), MessageIcon::Warning);
}

} // namespace orvane
