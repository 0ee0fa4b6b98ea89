/*
 * Makes a fax cover page in three steps: the job's texts are drawn on a PDF page, a stamping tool
 * combines that page with the cover template, and Ghostscript turns the result into PostScript.
 * Each step returns the path that the next one takes. The folders are joined to file names as they
 * are, so they must end in '/'. Stamping and conversion return an empty path on failure, whereas
 * drawing returns its path even then, with the file removed. The template is drawn from the same
 * page size and text positions, which keeps its labels above the texts.
 */
#include "cover_page.h"

#include "legacy/pdf_canvas.h"
#include "legacy/trace.h"
#include "platform/ghostscript_arguments.h"
#include "platform/process_runner.h"
#include "platform/unique_file.h"
#include "platform/wait_cursor.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <unistd.h>

namespace orvane {

namespace {

// US Letter in 1/1440 inch.
constexpr int kPageWidth = 12240;
// 11 inches * 1440 = 15840, as 8.5 * 1440 = 12240 gives the width.
constexpr int kPageHeight = 15840;
// Where the three texts go, in 1/1440 inch.
constexpr int kTextLeft = 800;
// The tops are shared with WriteCoverTemplate, which sets each label 150 units higher. Moving one
// here calls for a newly written template, or texts and labels part.
constexpr int kRecipientTop = 2250;
constexpr int kSubjectTop = 3150;
// Left, top, width and height: the remarks wrap at 800 + 11000 = 11800, inside the page's 12240.
constexpr QRect kRemarksBox{800, 3950, 11000, 13000};
// The text face and its em size in 1/1440 inch; Liberation Serif has the
// metrics of Times New Roman where that face is missing.
constexpr const char* kTextFace = "Times New Roman";
// 240 / 1440 is a sixth of an inch, which is 12 points.
constexpr int kTextEmSize = 240;

constexpr const char* kTextPagePrefix = "cvpage_";
constexpr const char* kCombinedPrefix = "Norvik_";
constexpr const char* kPostScriptPrefix = "cv_";
constexpr const char* kPdfExtension = ".pdf";
constexpr const char* kPostScriptExtension = ".ps";
constexpr const char* kSubjectDateOpening = "  - [Date : ";
constexpr const char* kSubjectDateClosing = "]";

// The size is set in pixels because these count in the painter's own units, here those of the
// page; a point size would depend on the device's resolution. The hint asks for another serif face
// when the named one is missing.
QFont TextFont() {
    QFont font(kTextFace);
    font.setPixelSize(kTextEmSize);
    font.setStyleHint(QFont::Serif);
    return font;
}

// A text drawn from a single point: its origin is the top left of its line,
// as GDI+ draws from a point.
void DrawTextAt(QPainter& painter, int left, int top, const std::string& text) {
    // Qt puts the baseline at the given point, so the ascent is added to bring the top of the line
    // there: with an ascent of 210, a top of 2250 gives a baseline at 2460.
    const QFontMetrics metrics(painter.font());
    painter.drawText(QPoint(left, top + metrics.ascent()), QString::fromStdString(text));
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The reserved path, or a path with the plain name when none could be
// reserved (the file then does not exist, and the next step fails on it).
std::string ReservedOrPlain(const std::string& folder, const std::string& prefix, const std::string& stamp,
                            const std::string& extension) {
    return ReserveUniqueFile(folder, prefix, stamp, extension).value_or(folder + prefix + stamp + extension);
}

} // namespace

std::string GetJobTimeStamp() {
    return CurrentTimeStamp();
}

std::string SubjectLine(const std::string& subject, const std::tm& when) {
    // tm_mon counts from 0 and tm_year from 1900. The subject "Offer" on 5 March 2024 at 14:07:09
    // becomes "Offer  - [Date : 05/03/2024/14/07/09]".
    char date[64];
    // The day, month, hour, minute and second with two digits each.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d/%02d/%02d/%02d", when.tm_mday, when.tm_mon + 1,
                  when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
    return subject + kSubjectDateOpening + date + kSubjectDateClosing;
}

// The returned path does not tell whether the page was written. After a failure the file is gone,
// and the stamping step is the one to report an empty path.
std::string CreateCoverPage(const std::string& baseFolder, const CoverPageTexts& texts,
                            const TimeStampSource& stamp) {
    const std::string path = ReservedOrPlain(baseFolder, kTextPagePrefix, stamp(), kPdfExtension);
    PdfCanvas canvas;
    if (!canvas.Open(path)) {
        NorvikTrace("the cover page's text page could not be written: " + path);
        // Reserving the name may already have made the file, so it is removed even though nothing
        // was drawn.
        unlink(path.c_str());
        return path;
    }
    // Without a painter the drawing is skipped, but Close below still runs and decides whether the
    // file stays.
    if (QPainter* painter = canvas.BeginPage(kPageWidth, kPageHeight)) {
        painter->setFont(TextFont());
        painter->setPen(Qt::black);
        DrawTextAt(*painter, kTextLeft, kRecipientTop, texts.recipient);
        DrawTextAt(*painter, kTextLeft, kSubjectTop, SubjectLine(texts.subject, LocalNow()));
        // Only the remarks wrap. The recipient and the subject are drawn from a point, so a long
        // one runs on to the right in a single line.
        painter->drawText(kRemarksBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          QString::fromStdString(texts.remarks));
        canvas.EndPage();
    }
    // The file counts as written only once Close succeeds; an incomplete one must not reach the
    // stamping tool.
    if (!canvas.Close()) {
        NorvikTrace("the cover page's text page could not be written: " + path);
        unlink(path.c_str());
    }
    return path;
}

std::string StampCoverPage(const std::string& baseFolder, const std::string& textPage,
                           const TimeStampSource& stamp) {
    const std::string combined =
        ReservedOrPlain(baseFolder + kToolFolder, kCombinedPrefix, stamp(), kPdfExtension);
    // Lives until the function returns, so it covers the whole wait for the tool.
    ScopedWaitCursor waitCursor;
    const ProcessOutcome outcome =
        RunProcessAndWait({baseFolder + kStampingToolPath, baseFolder + kCoverTemplatePath, "multistamp",
                           textPage, "output", combined},
                          {StreamMode::Null, StreamMode::Inherit, StreamMode::Inherit});
    // A tool that could not run, or failed, leaves nothing to send on.
    if (!outcome.started || outcome.exitCode != 0) {
        NorvikTrace(std::string("the stamping tool ") +
                    (outcome.started ? "failed" : "could not be started") + ": " + baseFolder +
                    kStampingToolPath);
        // Removes the reserved or half-written output. The text page stays in this case, as it is
        // removed only after success.
        unlink(combined.c_str());
        return {};
    }
    // The texts are now part of the combined file, so their own page is no longer needed.
    unlink(textPage.c_str());
    return combined;
}

// The combined PDF is left in place whether or not the conversion succeeds; removing it is up to
// the caller.
std::string ConvertCoverPageToPostScript(const std::string& baseFolder, const std::string& combined,
                                         const std::string& tempFolder, const TimeStampSource& stamp) {
    const std::string output = ReservedOrPlain(tempFolder, kPostScriptPrefix, stamp(), kPostScriptExtension);
    ScopedWaitCursor waitCursor;
    // -dNOPAUSE keeps Ghostscript from stopping after each page, and -dBATCH makes it exit after
    // the last file instead of waiting for commands, which the wait for its end relies on.
    const ProcessOutcome outcome =
        RunProcessAndWait({baseFolder + kNorvikGhostscriptPath, "-dNOPAUSE", "-dBATCH", "-sDEVICE=ps2write",
                           GhostscriptOutputFileArgument(output), combined},
                          {StreamMode::Null, StreamMode::Null, StreamMode::Inherit});
    if (!outcome.started || outcome.exitCode != 0) {
        NorvikTrace(std::string("Ghostscript ") + (outcome.started ? "failed" : "could not be started") +
                    " on the cover page: " + baseFolder + kNorvikGhostscriptPath);
        // An empty or partial PostScript file must not be left to be taken for a finished one.
        unlink(output.c_str());
        return {};
    }
    return output;
}

// Draws the fixed part of the cover: a coloured title band, the three labels and a line at the
// foot. Returns true only when the file was also closed without error.
bool WriteCoverTemplate(const std::string& path) {
    PdfCanvas canvas;
    if (!canvas.Open(path)) {
        return false;
    }
    QPainter* painter = canvas.BeginPage(kPageWidth, kPageHeight);
    if (!painter) {
        return false;
    }
    constexpr int kMargin = 600;
    constexpr int kBandHeight = 1300;
    constexpr int kTitleSize = 520;
    constexpr int kLabelSize = 200;
    constexpr QRgb kBandColour = qRgb(52, 74, 94);
    painter->fillRect(QRect(0, 0, kPageWidth, kBandHeight), QColor(kBandColour));
    QFont title(kTextFace);
    title.setPixelSize(kTitleSize);
    title.setBold(true);
    painter->setFont(title);
    painter->setPen(Qt::white);
    painter->drawText(QRect(kMargin, 0, kPageWidth - 2 * kMargin, kBandHeight),
                      Qt::AlignVCenter | Qt::AlignLeft, "FAX COVER SHEET");
    QFont label(kTextFace);
    label.setPixelSize(kLabelSize);
    painter->setFont(label);
    painter->setPen(QColor(kBandColour));
    // The point is the label's baseline, 2250 - 150 = 2100, so the label ends just above the
    // recipient's line and well below the band, which stops at 1300.
    painter->drawText(QPoint(kTextLeft, kRecipientTop - 150), "TO");
    painter->drawText(QPoint(kTextLeft, kSubjectTop - 150), "SUBJECT");
    painter->drawText(QPoint(kTextLeft, kRemarksBox.top() - 150), "REMARKS");
    // The foot line runs from 600 to 11640 at a height of 15840 - 600 = 15240, leaving the same
    // margin on three sides.
    painter->drawLine(kMargin, kPageHeight - kMargin, kPageWidth - kMargin, kPageHeight - kMargin);
    canvas.EndPage();
    return canvas.Close();
}

} // namespace orvane
