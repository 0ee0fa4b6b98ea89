/*
 * Draws pages into a PDF file through a QPdfWriter and one QPainter that serves the whole
 * document. Open creates the writer, the first BeginPage starts the painter, later ones add a
 * page, and Close ends the painter before the writer goes.
 */
#include "pdf_canvas.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace orvane {

namespace {

// The PDF's own resolution; the painter is scaled from it to 1/1440 inch.
constexpr int kWriterDotsPerInch = 1200;

// 12240 by 15840 units give 8.5 by 11 inches.
QPageSize PageSizeOf(int width, int height) {
    return QPageSize(QSizeF(static_cast<double>(width) / PdfCanvas::kUnitsPerInch,
                            static_cast<double>(height) / PdfCanvas::kUnitsPerInch),
                     QPageSize::Inch);
}

} // namespace

PdfCanvas::PdfCanvas() = default;

PdfCanvas::~PdfCanvas() {
    Close();
}

// The probe creates the file, or empties an existing one, so a path that cannot be written is
// reported here and not first at Close.
bool PdfCanvas::Open(const std::string& path) {
    QFile probe(QString::fromStdString(path));
    if (!probe.open(QIODevice::WriteOnly)) {
        return false;
    }
    probe.close();
    path_ = path;
    writer_ = std::make_unique<QPdfWriter>(QString::fromStdString(path));
    writer_->setResolution(kWriterDotsPerInch);
    writer_->setPageMargins(QMarginsF(0, 0, 0, 0));
    writer_->setCreator("Norvik");
    return true;
}

QPainter* PdfCanvas::BeginPage(int width, int height) {
    if (!writer_) {
        return nullptr;
    }
    // Set before the painter begins or newPage is called, because a page takes its size when it
    // starts.
    writer_->setPageSize(PageSizeOf(width, height));
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            painter_.reset();
            return nullptr;
        }
    } else {
        writer_->newPage();
    }
    // The painter is shared between pages, so the last page's transform is dropped first;
    // otherwise the scales would multiply. The factor is 1200 / 1440, so 1440 units cover 1200
    // dots, one inch.
    painter_->resetTransform();
    const double scale = static_cast<double>(kWriterDotsPerInch) / kUnitsPerInch;
    painter_->scale(scale, scale);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setBrush(Qt::NoBrush);
    return painter_.get();
}

void PdfCanvas::EndPage() {}

bool PdfCanvas::Close() {
    if (!writer_) {
        return false;
    }
    // A document without pages has no painter to end; the size test below then decides. The
    // painter is released first because it draws on the writer.
    const bool written = !painter_ || painter_->end();
    painter_.reset();
    writer_.reset();
    return written && QFile(QString::fromStdString(path_)).size() > 0;
}

} // namespace orvane
