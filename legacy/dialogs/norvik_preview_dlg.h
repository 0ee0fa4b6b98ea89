#pragma once

#include "legacy/preview_pages.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QScrollBar;
class QTimer;

namespace orvane {

class CGdipButton;
class PreviewPicture;

// The preview of one captured document: every page rendered to a JPEG
// image in the preview folder below the user's documents, shown one at a
// time stretched over the picture area, with page buttons, a scroll bar and
// a page label. Run it with exec() after SetDocumentPath().
//
// Each opening clears the preview folder's images and renders the document
// in the renderer program (PreviewRendering), so the window shows at once
// and keeps painting; the label counts the pages meanwhile, and page 1 is
// shown when the rendering ends. A document that makes no page for the page
// time limit, or a renderer that fails, is said in the label. Enter does
// nothing; Escape and the close box close it; the application losing
// activation closes it as accepted. Closing kills a rendering still running
// at once; destruction then deletes the page images.
class NorvikPreviewDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 135;
    static constexpr int kPicture = 1038;
    static constexpr int kScrollBar = 1039;
    static constexpr int kPageLabel = 1040;
    static constexpr int kNext = 1041;
    static constexpr int kPrevious = 1042;

    explicit NorvikPreviewDlg(QWidget* parent = nullptr);
    ~NorvikPreviewDlg() override;
    NorvikPreviewDlg(const NorvikPreviewDlg&) = delete;
    NorvikPreviewDlg& operator=(const NorvikPreviewDlg&) = delete;

    // The full path of the document to preview; set before the window runs.
    void SetDocumentPath(const std::string& path);
    const std::string& DocumentPath() const { return documentPath_; }

    // The folder below which the preview folder lives; by default the
    // user's documents folder. Set before the window runs.
    void SetDocumentsFolder(const std::string& folder);
    const std::string& DocumentsFolder() const { return documentsFolder_; }

    // 1-based.
    int CurrentPage() const { return currentPage_; }
    // The page images' full paths in page order, once the rendering ended
    // (those made before it failed, when it failed).
    const std::vector<std::string>& PageImages() const { return pageImages_; }
    // The preview folder of the latest opening, with a trailing '/'; "" before
    // the first opening or when the folder could not be made.
    std::string PreviewFolder() const { return previewFolder_; }
    bool IsRendering() const { return rendering_; }
    // The latest opening's rendering failed or took too long.
    bool RenderingFailed() const { return renderingFailed_; }

    // The user's documents folder, as this platform names it; when it has
    // none, the folder holding the user's music folder.
    static std::string DefaultDocumentsFolder();

signals:
    // The rendering of an opening ended and its pages are shown.
    void renderingFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    // Closing stops the rendering: nobody would see its pages.
    void done(int result) override;

private:
    void CreateControlsFromTable();
    void ConnectControls();

    void StartRendering();
    void CheckRendering();
    void FinishRendering(RenderingState state);
    void ShowRenderedPages();
    void SetNavigationEnabled(bool enabled);

    void OnNext();
    void OnPrevious();
    void OnScrollAction(int action);
    void OnThumbReleased();
    void OnApplicationStateChanged(Qt::ApplicationState state);

    void GoToPage(int page);
    void UpdatePageLabel();
    void ShowCurrentPage();

    std::string documentPath_;
    std::string documentsFolder_;
    std::string previewFolder_;
    std::vector<std::string> pageImages_;
    int currentPage_ = 1;
    bool rendering_ = false;
    bool renderingFailed_ = false;
    PreviewRendering renderer_;

    PreviewPicture* picture_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    CGdipButton* nextButton_ = nullptr;
    CGdipButton* previousButton_ = nullptr;
    QTimer* progressTimer_ = nullptr;
};

} // namespace orvane
