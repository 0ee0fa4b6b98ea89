/*
 * Reads pictures and raw bytes out of the Qt resources embedded in the running program and
 * measures them pixel by pixel for the tests. Standard forms load through ResourcePath, while
 * dense forms and folder listings build their ":/type" names here. A table of PictureEntry rows
 * feeds both the expected names and the dense form check, which loads both forms of a picture and
 * compares them at one size. The pixel helpers return numbers or flags and leave the thresholds to
 * their callers.
 */
#include "resource_checks.h"

#include "controls/resource_paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <memory>

namespace orvane::test {

namespace {

// Created in SetUp and destroyed in TearDown, so it is gone before static objects are destroyed at
// exit.
std::unique_ptr<QGuiApplication> g_application;
// QGuiApplication takes argc by reference and goes on using argc and argv, so both need storage
// that outlives it.
int g_argc = 1;
char g_programName[] = "resources_test";
char* g_argv[] = {g_programName, nullptr};

constexpr int kTransparent = 0;
constexpr int kOpaque = 255;

int Luminance(QRgb pixel) {
    return qGray(pixel);
}

} // namespace

void GuiEnvironment::SetUp() {
    g_application = std::make_unique<QGuiApplication>(g_argc, g_argv);
}

void GuiEnvironment::TearDown() {
    g_application.reset();
}

// The entry keeps the type pointer, not a copy of the text, so the string must outlive the table.
// Ids 5 to 7 append three rows; a last below first appends none.
void AddPictureRange(std::vector<PictureEntry>& pictures, const char* type, int first, int last, int width,
                     int height) {
    for (int id = first; id <= last; ++id) {
        pictures.push_back({type, id, width, height});
    }
}

QImage LoadPicture(int id, const char* type) {
    return QImage(ResourcePath(id, type));
}

// A resource that cannot be opened gives an empty array, the same result as an empty resource.
QByteArray LoadResourceBytes(int id, const char* type) {
    QFile file(ResourcePath(id, type));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

std::set<QString> EmbeddedEntries(const char* type) {
    std::set<QString> entries;
    const QString folder = QStringLiteral(":/") + QString::fromLatin1(type);
    // Folders are listed beside files, so a stray subfolder shows up as an extra entry too.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        entries.insert(QString::fromLatin1(type) + QChar('/') + name);
    }
    return entries;
}

std::set<QString> ExpectedEntries(const std::vector<PictureEntry>& pictures, const char* type) {
    std::set<QString> entries;
    for (const PictureEntry& picture : pictures) {
        if (qstrcmp(picture.type, type) == 0) {
            const QString name = QStringLiteral("%1/%2").arg(QString::fromLatin1(type)).arg(picture.id);
            entries.insert(name + QStringLiteral(".png"));
            entries.insert(name + QStringLiteral("@2x.png"));
        }
    }
    return entries;
}

QImage LoadDensePicture(int id, const char* type) {
    return QImageReader(QStringLiteral(":/%1/%2@2x.png").arg(QString::fromLatin1(type)).arg(id)).read();
}

// Walks the size of the first picture and reads the second at the same coordinates, so both must
// have one size. Opaque red against opaque black on one pixel sums to 255 over 4 channels and
// gives 63, rounded down.
int MeanPixelDifference(const QImage& a, const QImage& b) {
    const QImage first = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    long long total = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            total += std::abs(qAlpha(p) - qAlpha(q)) + std::abs(qRed(p) - qRed(q)) +
                     std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    const long long channels = 4LL * first.width() * first.height();
    return channels == 0 ? 0 : static_cast<int>(total / channels);
}

void ExpectDenseForms(const std::vector<PictureEntry>& pictures, int tolerance) {
    for (const PictureEntry& entry : pictures) {
        const QImage dense = LoadDensePicture(entry.id, entry.type);
        // Leaves this function at the first missing picture; the EXPECT lines below let the loop
        // go on.
        ASSERT_FALSE(dense.isNull()) << entry.type << " " << entry.id << "@2x is missing";
        EXPECT_EQ(dense.size(), QSize(2 * entry.width, 2 * entry.height)) << entry.type << " " << entry.id;
        EXPECT_EQ(dense.devicePixelRatio(), 2.0) << entry.type << " " << entry.id;
        EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(entry.width, entry.height))
            << entry.type << " " << entry.id;
        const QImage standard = LoadPicture(entry.id, entry.type);
        // Ignoring the aspect ratio makes the result exactly the standard size, which
        // MeanPixelDifference needs.
        const QImage reduced = dense.scaled(standard.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(MeanPixelDifference(reduced, standard), tolerance) << entry.type << " " << entry.id;
    }
}

bool SamePixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

bool RightAndBottomEdgesTransparent(const QImage& image) {
    const int lastColumn = image.width() - 1;
    const int lastRow = image.height() - 1;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(lastColumn, y)) != kTransparent) {
            return false;
        }
    }
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, lastRow)) != kTransparent) {
            return false;
        }
    }
    return true;
}

// An image without pixels passes as well, so check the size first.
bool FullyOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != kOpaque) {
                return false;
            }
        }
    }
    return true;
}

int VisiblePixels(const QImage& image) {
    int visible = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            visible += qAlpha(image.pixel(x, y)) != kTransparent ? 1 : 0;
        }
    }
    return visible;
}

QColor MeanColour(const QImage& image, const QRect& area) {
    long long red = 0;
    long long green = 0;
    long long blue = 0;
    long long count = 0;
    // Clips the area to the image. QRect's right and bottom are the last column and row inside,
    // hence <= below: a box at x 169 of width 21 covers 169 to 189.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            ++count;
        }
    }
    if (count == 0) {
        // An area wholly outside the image gives an invalid colour instead of a division by zero.
        return {};
    }
    return QColor(static_cast<int>(red / count), static_cast<int>(green / count),
                  static_cast<int>(blue / count));
}

int ColourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

int LuminanceSpread(const QImage& image, const QRect& area) {
    // Starting at opposite ends lets the first pixel set both. With no pixel in the area the
    // result is 0 - 255 = -255, below any positive threshold.
    int lowest = kOpaque;
    int highest = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int luminance = Luminance(image.pixel(x, y));
            lowest = std::min(lowest, luminance);
            highest = std::max(highest, luminance);
        }
    }
    return highest - lowest;
}

// Text "a\r\n\r\nb" gives a, an empty line and b; "a\r\n" gives just a with endsWithBreak set, as
// no empty line follows a final break. Empty input gives no lines.
QStringList SplitCrLfLines(const QByteArray& bytes, bool* endsWithBreak) {
    const QByteArray kBreak("\r\n");
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype breakAt = bytes.indexOf(kBreak, start);
        const qsizetype end = breakAt < 0 ? bytes.size() : breakAt;
        const QByteArray line = bytes.mid(start, end - start);
        // The pairs are cut out by now, so a CR or LF left in the line stands alone. EXPECT
        // records it and the splitting goes on.
        EXPECT_FALSE(line.contains('\r') || line.contains('\n'))
            << "lone CR or LF in line " << lines.size() + 1;
        lines.append(QString::fromUtf8(line));
        start = breakAt < 0 ? bytes.size() : breakAt + kBreak.size();
    }
    *endsWithBreak = bytes.endsWith(kBreak);
    return lines;
}

} // namespace orvane::test
