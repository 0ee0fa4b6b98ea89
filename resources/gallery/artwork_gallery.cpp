// Writes a contact sheet of one program's pictures: every picture scaled up
// twice on a grid, labelled with its type and id, so the artwork can be
// looked at in one place.
//
//   artwork_gallery <lumioui|norvikui|tidewatch> <sheet.png>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSetArgument = 1;
constexpr int kOutputArgument = 2;
// The program name counts as argument 0, so two user arguments make three.
constexpr int kArgumentCount = 3;

constexpr int kScale = 2;
constexpr int kSheetWidth = 1600;
constexpr int kMargin = 24;
constexpr int kGap = 16;
constexpr int kLabelHeight = 20;
constexpr int kHeadingHeight = 34;
constexpr int kChecker = 6;
constexpr int kFrameGap = 4;
constexpr int kTablePreviewLines = 4;
constexpr int kIconPreviewGap = 8;
const std::vector<int> kIconPreviewSides{32, 16};
// These names are the directories looked up below the set's root, and their order is the order of
// the groups on the sheet. A type that is not listed here does not appear.
const QStringList kTypeOrder{QStringLiteral("BITMAP"), QStringLiteral("PNG"), QStringLiteral("ICON"),
                             QStringLiteral("GIF"), QStringLiteral("CSV")};
const QColor kSheetColor{0xFF, 0xFF, 0xFF};
const QColor kCheckerDark{0xE4, 0xE8, 0xEE};
const QColor kCheckerLight{0xF6, 0xF8, 0xFA};
const QColor kLabelColor{0x34, 0x4A, 0x5E};

struct Cell {
    QString label;
    QImage picture;
};

struct Group {
    QString type;
    std::vector<Cell> cells;
};

QImage ScaledUp(const QImage& image) {
    // Fast transformation repeats pixels without blending, so each source pixel becomes a sharp
    // 2x2 block.
    return image.scaled(image.size() * kScale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Transparent parts show as a light checkerboard.
QImage OnChecker(const QImage& image) {
    QImage sheet(image.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (int y = 0; y < sheet.height(); y += kChecker) {
        for (int x = 0; x < sheet.width(); x += kChecker) {
            // Neighbouring squares differ because the sum of column and row alternates between
            // even and odd: (0, 0) is dark, (6, 0) light and (6, 6) dark again.
            const bool dark = ((x / kChecker) + (y / kChecker)) % 2 == 0;
            painter.fillRect(QRect(x, y, kChecker, kChecker), dark ? kCheckerDark : kCheckerLight);
        }
    }
    // Drawing blends over the squares, so half-transparent edges let them show through.
    painter.drawImage(0, 0, image);
    return sheet;
}

QImage StackVertically(const std::vector<QImage>& images, int gap) {
    int width = 0;
    int height = 0;
    for (const QImage& image : images) {
        width = std::max(width, image.width());
        // Each image adds a gap after it and the last gap is taken off below: two frames 32 high
        // with a gap of 4 give 72 - 4 = 68.
        height += image.height() + gap;
    }
    // With no images, height - gap would be negative, so the height is held at 1 or more; the
    // width stays 0 then.
    QImage stack(width, std::max(1, height - gap), QImage::Format_ARGB32_Premultiplied);
    stack.fill(Qt::transparent);
    QPainter painter(&stack);
    int y = 0;
    for (const QImage& image : images) {
        painter.drawImage(0, y, image);
        y += image.height() + gap;
    }
    return stack;
}

// The icon twice as large, then at the sizes a desktop shows it.
QImage IconPreview(const QImage& icon) {
    // A 64x64 icon gives parts 128, 32 and 16 wide, and with two gaps of 8 the row is 192 wide and
    // 128 high.
    std::vector<QImage> parts{OnChecker(ScaledUp(icon))};
    for (int side : kIconPreviewSides) {
        // The small forms are scaled smoothly from the original, not from the enlarged copy, and
        // are not doubled afterwards.
        parts.push_back(OnChecker(icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    int width = 0;
    int height = 0;
    for (const QImage& part : parts) {
        width += part.width() + kIconPreviewGap;
        height = std::max(height, part.height());
    }
    QImage row(width - kIconPreviewGap, height, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    QPainter painter(&row);
    int x = 0;
    for (const QImage& part : parts) {
        // The parts differ in height and are aligned along the bottom edge.
        painter.drawImage(x, height - part.height(), part);
        x += part.width() + kIconPreviewGap;
    }
    return row;
}

QImage AnimationPreview(const QString& path) {
    QImageReader reader(path);
    std::vector<QImage> frames;
    // Each read() moves on to the next frame. A null image ends the loop at the end of the file or
    // at a frame that cannot be decoded; frames read before that are kept.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        frames.push_back(OnChecker(ScaledUp(frame)));
    }
    return StackVertically(frames, kFrameGap);
}

QImage TablePreview(const QString& path, QString* summary) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // A file that ends in a newline leaves an empty last piece, which the count drops: "a\nb\n"
    // splits into three pieces and counts as 2 lines. Splitting empty data still yields one empty
    // piece, so back() has an element and the count is 0.
    const QList<QByteArray> lines = file.readAll().split('\n');
    *summary = QStringLiteral("%1 lines").arg(lines.back().isEmpty() ? lines.size() - 1 : lines.size());
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QStringList shown;
    for (int index = 0; index < std::min<int>(kTablePreviewLines, lines.size()); ++index) {
        // Trimming also removes the carriage return of a CRLF line end, which would otherwise be
        // drawn.
        shown.append(QString::fromUtf8(lines[index].trimmed()));
    }
    shown.append(QStringLiteral("..."));
    int width = 0;
    for (const QString& line : shown) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    // The extra 8 is a border of 4 pixels on each side, matching the offset of 4 used for the
    // text.
    QImage image(width + 8, static_cast<int>(shown.size()) * metrics.height() + 8,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(kCheckerLight);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(kLabelColor);
    for (int index = 0; index < shown.size(); ++index) {
        // drawText expects the baseline, so the ascent is added to the top of each line.
        painter.drawText(4, 4 + index * metrics.height() + metrics.ascent(), shown[index]);
    }
    return image;
}

Group ReadGroup(const QString& root, const QString& type) {
    Group group{type, {}};
    QDir dir(root + QChar('/') + type);
    // A type the set does not have gives an empty list, and so an empty group that LayOut leaves
    // out.
    QFileInfoList entries = dir.entryInfoList(QDir::Files);
    // The "@2x" forms repeat the pictures at twice the size.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](const QFileInfo& entry) { return entry.completeBaseName().contains('@'); }),
        entries.end());
    // File names are compared as numbers, so 9 comes before 10; as text it would come after. A
    // name that is not a number counts as 0.
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.completeBaseName().toInt() < b.completeBaseName().toInt();
    });
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        const QString id = entry.completeBaseName();
        if (type == QStringLiteral("CSV")) {
            QString summary;
            QImage preview = TablePreview(path, &summary);
            // The label and the preview are both taken from the same reading of the file.
            group.cells.push_back({QStringLiteral("%1 %2  %3").arg(type, id, summary), preview});
        } else if (type == QStringLiteral("GIF")) {
            // This reader only supplies the frame count; AnimationPreview opens the file again
            // with its own reader and starts at the first frame.
            QImageReader reader(path);
            group.cells.push_back({QStringLiteral("%1 %2  %3 frames").arg(type, id).arg(reader.imageCount()),
                                   AnimationPreview(path)});
        } else {
            const QImage image(path);
            const QString label =
                QStringLiteral("%1 %2  %3x%4").arg(type, id).arg(image.width()).arg(image.height());
            const QImage preview =
                type == QStringLiteral("ICON") ? IconPreview(image) : OnChecker(ScaledUp(image));
            group.cells.push_back({label, preview});
        }
    }
    return group;
}

// Where one cell goes on the sheet. The pointer leads into the groups passed to LayOut, so those
// must stay alive and unchanged until the sheet is painted.
struct Placement {
    QPoint position;
    const Cell* cell;
};

// Rows of cells left to right; each group starts a new row under its heading.
int LayOut(const std::vector<Group>& groups, const QFontMetrics& labels, std::vector<Placement>* placements,
           std::vector<std::pair<QPoint, QString>>* headings) {
    // y is the top of the current row throughout, and the sheet height returned at the end is
    // derived from it, so the image can be created at the right size.
    int y = kMargin;
    for (const Group& group : groups) {
        if (group.cells.empty()) {
            continue;
        }
        headings->push_back({QPoint(kMargin, y), group.type});
        y += kHeadingHeight;
        int x = kMargin;
        int rowHeight = 0;
        for (const Cell& cell : group.cells) {
            // A long label can be wider than its picture, so the wider of the two reserves the
            // space.
            const int width = std::max(cell.picture.width(), labels.horizontalAdvance(cell.label));
            // Cells may reach x = 1576. Two cells 800 wide do not share a row: the second would
            // start at 840 and end at 1640. The first test keeps a cell wider than the sheet at
            // the row start instead of leaving an empty row above it.
            if (x > kMargin && x + width > kSheetWidth - kMargin) {
                x = kMargin;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            placements->push_back({QPoint(x, y), &cell});
            x += width + kGap;
            // The row is as high as its tallest picture plus the label line beneath it.
            rowHeight = std::max(rowHeight, cell.picture.height() + kLabelHeight);
        }
        y += rowHeight + kGap;
    }
    return y + kMargin;
}

} // namespace

int main(int argc, char** argv) {
    // Fonts and font metrics need the application object, so it is created before them.
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != kArgumentCount) {
        std::fprintf(stderr, "usage: artwork_gallery <lumioui|norvikui|tidewatch> <sheet.png>\n");
        // Exit code 2 means wrong usage; 1 means an unknown set or a sheet that could not be
        // written.
        return 2;
    }
    // The ":/" prefix addresses Qt resources built into the program, not the file system.
    const QString root = QStringLiteral(":/") + arguments[kSetArgument];
    if (!QDir(root).exists()) {
        std::fprintf(stderr, "artwork_gallery: no resource set named %s\n",
                     qPrintable(arguments[kSetArgument]));
        return 1;
    }
    std::vector<Group> groups;
    for (const QString& type : kTypeOrder) {
        groups.push_back(ReadGroup(root, type));
    }

    QFont labelFont(QStringLiteral("DejaVu Sans"));
    labelFont.setPixelSize(12);
    QFont headingFont(QStringLiteral("DejaVu Sans"));
    headingFont.setPixelSize(18);
    headingFont.setBold(true);
    const QFontMetrics labelMetrics(labelFont);
    std::vector<Placement> placements;
    std::vector<std::pair<QPoint, QString>> headings;
    // The layout is measured with the same font that draws the labels below, otherwise the
    // reserved widths would not fit the text.
    const int height = LayOut(groups, labelMetrics, &placements, &headings);

    QImage sheet(kSheetWidth, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(kSheetColor);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(kLabelColor);
    painter.setFont(headingFont);
    for (const auto& [position, type] : headings) {
        painter.drawText(position + QPoint(0, QFontMetrics(headingFont).ascent()),
                         QStringLiteral("%1: %2").arg(arguments[kSetArgument], type));
    }
    painter.setFont(labelFont);
    for (const Placement& placement : placements) {
        painter.drawImage(placement.position, placement.cell->picture);
        painter.drawText(placement.position +
                             QPoint(0, placement.cell->picture.height() + labelMetrics.ascent() + 3),
                         placement.cell->label);
    }
    // Painting is ended before the image is saved, so the file holds the finished sheet.
    painter.end();
    // The format is given explicitly, so the extension of the output path does not decide it.
    if (!sheet.save(arguments[kOutputArgument], "PNG")) {
        std::fprintf(stderr, "artwork_gallery: cannot write %s\n", qPrintable(arguments[kOutputArgument]));
        return 1;
    }
    return 0;
}
