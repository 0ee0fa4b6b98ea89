/*
 * Shows a document page by page from images that a renderer writes into a preview folder. Each
 * opening runs StartRendering, which empties the folder and starts the renderer; a timer then
 * calls CheckRendering until the renderer has ended, and FinishRendering lists the images and
 * shows the first. Buttons and scroll bar both turn pages through GoToPage, but stay disabled
 * while rendering runs. currentPage_ counts from 1, whereas pageImages_ is indexed from 0. The
 * document path and folder have to be set before the window is shown, because showing it starts
 * the rendering.
 */
#include "norvik_preview_dlg.h"

#include "controls/control_rows.h"
#include "controls/fonts.h"
#include "controls/gdipbutton.h"
#include "legacy/preview_navigation.h"
#include "legacy/preview_pages.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace orvane {

// The picture area: a black frame until a page image is shown, which then
// covers the whole area, stretched to its width and height whatever its
// aspect ratio.
class PreviewPicture : public QFrame {
public:
    explicit PreviewPicture(QWidget* parent) : QFrame(parent) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, Qt::black);
        setPalette(colours);
    }

    // A null image (none, or one that could not be read) shows the frame.
    void SetImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (image_.isNull()) {
            QFrame::paintEvent(event);
            return;
        }
        QPainter painter(this);
        // Page images seldom match the area's size; without smoothing, Qt scales them by picking
        // single pixels, which breaks up small print.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
};

namespace {

constexpr const char* kCaption = "Norvik - Preview";
constexpr const char* kDialogFace = "MS Shell Dlg";
constexpr int kDialogFontPoints = 8;
constexpr int kDialogWidthUnits = 347;
constexpr int kDialogHeightUnits = 366;
constexpr const char* kInitialLabel = "Static";

constexpr ButtonImages kPreviousImages{.pressed = 148, .standard = 147, .hover = 146};
constexpr ButtonImages kNextImages{.pressed = 145, .standard = 144, .hover = 143};

// How often the label counts the pages rendered so far and the renderer is
// looked at.
constexpr int kProgressIntervalMs = 100;
// Moving one page at a time is all the scroll bar does by itself; a page
// step of its own would skip pages.
constexpr int kScrollPageSize = 0;

// The table is built at the first call and kept until the program ends, so the returned reference
// stays valid and each dialog shares the same rows.
const std::vector<ControlRow>& ControlTable() {
    static const std::vector<ControlRow> table = [] {
        ControlRow label =
            Control(NorvikPreviewDlg::kPageLabel, ControlKind::Static, DialogUnitsRect(125, 350, 95, 10));
        label.text = kInitialLabel;
        label.alignment = Qt::AlignHCenter | Qt::AlignTop;
        return std::vector<ControlRow>{
            Named(
                Control(NorvikPreviewDlg::kPicture, ControlKind::BlackFrame, DialogUnitsRect(7, 7, 325, 335)),
                "Page image", "The current page of the document"),
            Named(Control(NorvikPreviewDlg::kScrollBar, ControlKind::ScrollBar,
                          DialogUnitsRect(333, 6, 11, 336)),
                  "Page position", "Moves through the pages"),
            // A status line's name is what it says ("Page 2 of 7"): Qt's own.
            label,
            // The buttons' pictures are arrows ("<< ", ">>"): a screen reader
            // says what they do instead.
            Named(ImageButton(NorvikPreviewDlg::kPrevious, DialogUnitsRect(81, 344, 43, 20), kPreviousImages),
                  "Previous page", "Shows the previous page"),
            Named(ImageButton(NorvikPreviewDlg::kNext, DialogUnitsRect(223, 344, 43, 20), kNextImages),
                  "Next page", "Shows the next page"),
        };
    }();
    return table;
}

QWidget* CreatePreviewControl(const ControlRow& row, QWidget* parent) {
    switch (row.kind) {
    case ControlKind::BlackFrame:
        // Has to be a PreviewPicture: CreateControlsFromTable casts the control of this row to
        // that type without a check.
        return new PreviewPicture(parent);
    case ControlKind::ScrollBar:
        return new QScrollBar(Qt::Vertical, parent);
    default:
        return nullptr;
    }
}

// Translates Qt's slider actions for the Scroll function. An action without a counterpart, such as
// SliderNoAction, gives nullopt and is ignored by OnScrollAction. The end of a drag is no action
// in Qt, so ThumbPosition is missing here and is passed by OnThumbReleased.
std::optional<ScrollCode> ScrollCodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd:
        return ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub:
        return ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd:
        return ScrollCode::PageDown;
    case QAbstractSlider::SliderToMinimum:
        return ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum:
        return ScrollCode::Bottom;
    case QAbstractSlider::SliderMove:
        return ScrollCode::ThumbTrack;
    default:
        return std::nullopt;
    }
}

int PageCount(const std::vector<std::string>& images) {
    return static_cast<int>(images.size());
}

} // namespace

NorvikPreviewDlg::NorvikPreviewDlg(QWidget* parent)
    : QDialog(parent), documentsFolder_(DefaultDocumentsFolder()), progressTimer_(new QTimer(this)) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setFont(MakePointFont(kDialogFace, kDialogFontPoints));
    setFixedSize(HorizontalDialogUnitsToPixels(kDialogWidthUnits),
                 VerticalDialogUnitsToPixels(kDialogHeightUnits));
    // The controls come first, since ConnectControls uses the pointers found here.
    CreateControlsFromTable();
    ConnectControls();
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &NorvikPreviewDlg::CheckRendering);
}

NorvikPreviewDlg::~NorvikPreviewDlg() {
    // The renderer writes into the preview folder: clearing it before the
    // renderer has gone could leave images behind.
    renderer_.Stop();
    const std::string folder = GetPreviewFolder(documentsFolder_);
    // An empty name stands for having no preview folder, as in StartRendering, so there is nothing
    // to clear.
    if (!folder.empty()) {
        ClearPreviewFolder(folder);
    }
}

// Takes effect when StartRendering next runs; the page images already listed do not change.
void NorvikPreviewDlg::SetDocumentPath(const std::string& path) {
    documentPath_ = path;
}

void NorvikPreviewDlg::SetDocumentsFolder(const std::string& folder) {
    documentsFolder_ = folder;
}

std::string NorvikPreviewDlg::DefaultDocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) {
        return documents.toStdString();
    }
    // Without a documents folder, the parent of the music folder is used: "/home/user/Music" gives
    // "/home/user". If that is unknown too, lastIndexOf gives -1, left(-1) returns the whole empty
    // string, and the result is empty.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return music.left(music.lastIndexOf(QLatin1Char('/'))).toStdString();
}

void NorvikPreviewDlg::CreateControlsFromTable() {
    CreateControls(this, ControlTable(), CreatePreviewControl);
    // PreviewPicture has no Q_OBJECT macro, so qobject_cast could not tell it from a plain QFrame.
    // The static cast holds because CreatePreviewControl builds this type for the table's one
    // BlackFrame row.
    picture_ = static_cast<PreviewPicture*>(FindControlWidget(this, kPicture));
    scrollBar_ = FindControl<QScrollBar>(this, kScrollBar);
    pageLabel_ = FindControl<QLabel>(this, kPageLabel);
    previousButton_ = FindControl<CGdipButton>(this, kPrevious);
    nextButton_ = FindControl<CGdipButton>(this, kNext);
    scrollBar_->setPageStep(kScrollPageSize);
}

void NorvikPreviewDlg::ConnectControls() {
    connect(nextButton_, &QPushButton::clicked, this, &NorvikPreviewDlg::OnNext);
    connect(previousButton_, &QPushButton::clicked, this, &NorvikPreviewDlg::OnPrevious);
    // actionTriggered comes from the user's actions on the bar and not from setValue, so the slots
    // below can move the bar without being called back.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &NorvikPreviewDlg::OnScrollAction);
    connect(scrollBar_, &QScrollBar::sliderReleased, this, &NorvikPreviewDlg::OnThumbReleased);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &NorvikPreviewDlg::OnApplicationStateChanged);
}

void NorvikPreviewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window shown again by the window system (restored, say) is not a
    // new opening.
    if (!event->spontaneous()) {
        StartRendering();
    }
}

void NorvikPreviewDlg::keyPressEvent(QKeyEvent* event) {
    // Enter would accept the dialog; the preview stays open instead.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NorvikPreviewDlg::done(int result) {
    // accept() and reject() both end here, so however the dialog is closed, a running renderer is
    // stopped and the timer no longer asks for its state. After FinishRendering there is nothing
    // left to stop.
    if (rendering_) {
        progressTimer_->stop();
        renderer_.Stop();
        rendering_ = false;
    }
    QDialog::done(result);
}

void NorvikPreviewDlg::StartRendering() {
    // A rendering of an earlier opening is of no use any more.
    progressTimer_->stop();
    renderer_.Stop();
    pageImages_.clear();
    // Back to the first page together with the emptied list, since the page reached in an earlier
    // opening may not exist in this document.
    currentPage_ = 1;
    renderingFailed_ = false;
    picture_->SetImage({});
    previewFolder_ = GetPreviewFolder(documentsFolder_);
    // With nowhere to write images, the opening ends at once as one with no pages;
    // renderingFinished is still emitted.
    if (previewFolder_.empty()) {
        ShowRenderedPages();
        return;
    }
    // After the old renderer has stopped and before the new one starts: FinishRendering takes
    // whatever images it finds in the folder, so leftovers would appear as pages of this document.
    ClearPreviewFolder(previewFolder_);
    rendering_ = true;
    // The list is empty until rendering ends, so there is no page to move to yet.
    SetNavigationEnabled(false);
    renderer_.Start(PreviewRendererPath(), documentPath_, previewFolder_, PreviewPageTimeLimit());
    // Shown now, as the timer's first look comes only after 100 ms.
    pageLabel_->setText(QString::fromStdString(RenderingLabel(0)));
    progressTimer_->start();
}

void NorvikPreviewDlg::CheckRendering() {
    const RenderingState state = renderer_.Check();
    // Any state other than Running is an end, failed or not.
    if (state == RenderingState::Running) {
        pageLabel_->setText(QString::fromStdString(RenderingLabel(renderer_.PagesSoFar())));
    } else {
        FinishRendering(state);
    }
}

void NorvikPreviewDlg::FinishRendering(RenderingState state) {
    progressTimer_->stop();
    rendering_ = false;
    renderingFailed_ = state == RenderingState::Failed;
    SetNavigationEnabled(true);
    // Read after a failure too: pages finished before it can still be looked at.
    pageImages_ = ListPreviewImages(previewFolder_);
    ShowRenderedPages();
}

void NorvikPreviewDlg::ShowRenderedPages() {
    const int count = PageCount(pageImages_);
    UpdatePageLabel();
    // Replaces the label just set. It lasts until the user turns a page, when GoToPage writes the
    // usual page label again.
    if (renderingFailed_) {
        pageLabel_->setText(QString::fromStdString(RenderingFailedLabel(count)));
    }
    // The bar's values are page numbers. With no images, Qt raises the maximum to the minimum, so
    // setRange(1, 0) becomes 1 to 1 and the value 1 still fits. The range goes first because
    // setValue clamps to it.
    scrollBar_->setRange(1, count);
    scrollBar_->setValue(currentPage_);
    ShowCurrentPage();
    emit renderingFinished();
}

void NorvikPreviewDlg::SetNavigationEnabled(bool enabled) {
    scrollBar_->setEnabled(enabled);
    previousButton_->setEnabled(enabled);
    nextButton_->setEnabled(enabled);
}

void NorvikPreviewDlg::OnNext() {
    GoToPage(NextPage(currentPage_, PageCount(pageImages_)));
    // GoToPage leaves the bar alone, so it is moved here to match the new page.
    scrollBar_->setValue(currentPage_);
}

void NorvikPreviewDlg::OnPrevious() {
    GoToPage(PreviousPage(currentPage_));
    scrollBar_->setValue(currentPage_);
}

// Runs before the scroll bar takes on the position of the action: value() is
// still the position before it.
void NorvikPreviewDlg::OnScrollAction(int action) {
    const std::optional<ScrollCode> code = ScrollCodeOf(action);
    if (!code) {
        return;
    }
    // Taken before anything moves. For a step down from page 2 of 5, value() is still 2 while
    // sliderPosition() is already 3, and Scroll is given both.
    const ScrollBarState bar{scrollBar_->value(), scrollBar_->maximum(), scrollBar_->pageStep()};
    const ScrollOutcome outcome = Scroll(*code, bar, scrollBar_->sliderPosition(), PageCount(pageImages_));
    // Qt takes the slider position as the bar's value once this slot returns, so the outcome
    // replaces the position Qt had chosen.
    scrollBar_->setSliderPosition(outcome.position);
    if (outcome.page) {
        GoToPage(*outcome.page);
    }
}

void NorvikPreviewDlg::OnThumbReleased() {
    const ScrollBarState bar{scrollBar_->value(), scrollBar_->maximum(), scrollBar_->pageStep()};
    const ScrollOutcome outcome =
        Scroll(ScrollCode::ThumbPosition, bar, scrollBar_->sliderPosition(), PageCount(pageImages_));
    // Set through setValue, because outside an action setSliderPosition would trigger a SliderMove
    // and so call OnScrollAction.
    scrollBar_->setValue(outcome.position);
    if (outcome.page) {
        GoToPage(*outcome.page);
    }
}

void NorvikPreviewDlg::OnApplicationStateChanged(Qt::ApplicationState state) {
    // The user went to another application: the preview is done with.
    if (state == Qt::ApplicationInactive && isVisible()) {
        accept();
    }
}

// Expects a page from 1 to the number of images, because ShowCurrentPage uses it as an index
// without a check of its own.
void NorvikPreviewDlg::GoToPage(int page) {
    currentPage_ = page;
    UpdatePageLabel();
    ShowCurrentPage();
}

void NorvikPreviewDlg::UpdatePageLabel() {
    pageLabel_->setText(QString::fromStdString(PageLabel(currentPage_, PageCount(pageImages_))));
}

void NorvikPreviewDlg::ShowCurrentPage() {
    // The picture then keeps the black frame that StartRendering put there.
    if (pageImages_.empty()) {
        return;
    }
    // Page 1 is the image at index 0, page 3 the one at index 2.
    const std::string& path = pageImages_[static_cast<std::size_t>(currentPage_ - 1)];
    // The file is read anew at each page turn, so only the current page is held in memory and the
    // images must stay in the folder while the preview is open.
    picture_->SetImage(QImage(QString::fromStdString(path)));
}

} // namespace orvane
