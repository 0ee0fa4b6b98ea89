#pragma once

#include "cloudclient/content_scroller.h"
#include "cloudclient/dialogs/bitmap_dialog.h"

#include <vector>

class QScrollBar;

namespace orvane {

// A child window of a list (the container or one of its rows): caption-less,
// never dragged, and Enter and Escape pressed inside it do nothing (a dialog
// would close on them).
class ListPart : public CBitmapDialog {
    Q_OBJECT

public:
    explicit ListPart(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A caption-less child window that owns a column of row windows and scrolls
// them vertically. The owner resets it to a number of rows, places each row
// and then shows them; the container keeps the scroll bar in step.
class ListContainer : public ListPart {
    Q_OBJECT

public:
    explicit ListContainer(QWidget* parent);
    ~ListContainer() override;

    // Destroys every row and makes room for `count` new ones.
    void ResetRows(int count);
    // Puts a row, already created as a child of Content(), into slot i.
    void SetRow(int index, QWidget* row);
    QWidget* Row(int index) const;
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // The widget rows are children of; it moves as the list scrolls.
    QWidget* Content() const { return content_; }

    // Shows every row and sets the content height to bottom + 10.
    void ShowAllRows(int bottom);
    // The same for the rows that the predicate keeps visible.
    template <typename Visible> void ShowVisibleRows(int bottom, Visible visible) {
        for (QWidget* row : rows_) {
            if (row && visible(row)) {
                row->show();
            }
        }
        SetContentHeight(bottom);
    }

    const ContentScroller& scroller() const { return scroller_; }
    QScrollBar* ScrollBar() const { return bar_; }

    static constexpr int kContentMargin = 10;
    // Wider than any row, so no row is ever cut by the content's edge.
    static constexpr int kContentWidth = 1000;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void SetContentHeight(int bottom);
    // Puts the content and the scroll bar where the scroller says.
    void ShowScrollPosition();

    QWidget* content_;
    QScrollBar* bar_;
    ContentScroller scroller_;
    std::vector<QWidget*> rows_;
};

} // namespace orvane
