#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QTimer>

#include <optional>
#include <string>

namespace orvane {

// A static text that is a link: drawn in link colours, with a hand cursor
// and a tool tip naming its target, sized to its text, and opening the
// target with the user's default program when clicked, or when Return or
// Space is pressed on it. Tab reaches it, and a screen reader finds it as a
// link that can be pressed. The click returns at
// once; the opener's outcome arrives on the window thread when it ends
// (a success marks the link visited, a failure is shown in a message box).
class CHyperLink : public QLabel {
    Q_OBJECT

public:
    enum UnderlineMode { UnderlineOnHover = -1, UnderlineNever = 0, UnderlineAlways = 1 };
    static constexpr QRgb kDefaultColour = qRgb(140, 190, 79);

    explicit CHyperLink(QWidget* parent = nullptr);

    // What attaching the control to its window does: an empty text becomes
    // the target, the fonts are made, the control fits its text, the hand
    // cursor and the tool tip are set up.
    void Attach();

    void SetTarget(const std::string& target);
    void SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover);
    void MarkVisited(bool visited);
    void SetUnderlineMode(int mode);
    void SetFitToText(bool fit);
    // The cursor shown over the link; none (nullopt) takes the hand cursor.
    void SetHoverCursor(const std::optional<QCursor>& cursor);

    const std::string& Target() const { return m_target; }
    QColor LinkColour() const { return m_linkColour; }
    QColor VisitedColour() const { return m_visitedColour; }
    QColor HoverColour() const { return m_hoverColour; }
    bool Visited() const { return m_visited; }
    bool Hovering() const { return m_hovering; }
    int UnderlineModeValue() const { return m_underlineMode; }
    bool FitsToText() const { return m_fitToText; }
    const std::optional<QCursor>& HoverCursor() const { return m_hoverCursor; }

    // The colour the text is drawn in now.
    QColor TextColour() const;

    // Sizes the control to its text, keeping its right edge when the text
    // is right-aligned and its centre when centred.
    void FitToText();

    // Opens the target, as a click, Return or Space on the link does (and a
    // screen reader's "press").
    void Follow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Shows "Unable to open hyperlink:" and the text for the opener's code.
    static void ShowOpenError(int code);

private:
    void OpenTarget();
    // Takes the outcome of a started opener when its descriptor turns
    // readable, whether or not this link is still there by then.
    void WatchOpening(int ended);
    void TakeOpeningOutcome(int code);
    // The platform's hand cursor, when no hover cursor is set yet.
    void LoadHandCursor();
    // Every period while hovering: the pointer outside ends the hover.
    void CheckHover();

    QColor m_linkColour{kDefaultColour};
    QColor m_visitedColour{kDefaultColour};
    QColor m_hoverColour{kDefaultColour};
    bool m_hovering = false;
    bool m_visited = false;
    int m_underlineMode = UnderlineOnHover;
    bool m_fitToText = true;
    std::string m_target;
    QFont m_standardFont;
    QFont m_underlinedFont;
    std::optional<QCursor> m_hoverCursor;
    QTimer m_hoverTimer;
    bool m_attached = false;
};

} // namespace orvane
