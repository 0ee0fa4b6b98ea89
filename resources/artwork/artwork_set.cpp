/*
 * Turns drawn pictures, table files and frame sequences into resource entries, then writes those
 * entries out as one collection file. An Add call puts its output on disk (AddFile only points at
 * an existing file) and appends an entry line to entries_ once that has worked. Failures are not
 * returned: they land in error_, which Finish checks before it writes, so Finish has to come after
 * the Add calls.
 */
#include "artwork_set.h"

#include "controls/resource_paths.h"
#include "style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace orvane::artwork {

namespace {

constexpr int kConvertTimeoutMs = 60000;
// ResourcePath() names ":/TYPE/id.ext"; the collection lists "TYPE/id.ext".
constexpr int kResourcePrefixLength = 2;

// For example ":/GIF/7.gif" becomes "GIF/7.gif", which serves both as the alias and as the path
// below the output folder.
QString AliasOf(int id, const char* type, int scale = 1) {
    return ResourcePath(id, type, scale).mid(kResourcePrefixLength);
}

// The scale object must be a named local: it has to live until draw() has returned, and a
// temporary would be gone before the drawing starts.
QImage DrawAtScale(const std::function<QImage()>& draw, int scale) {
    ScopedDrawingScale drawingScale(scale);
    return draw();
}

// The path is escaped because an "&" in a folder name would break the XML. Both values go into one
// arg() call, so a "%2" inside either is not substituted again.
QString EntryLine(const QString& alias, const QString& file) {
    return QStringLiteral("    <file alias=\"%1\">%2</file>").arg(alias, file.toHtmlEscaped());
}

} // namespace

ArtworkSet::ArtworkSet(QString outputDir, QString convertProgram)
    : outputDir_(std::move(outputDir)), convertProgram_(std::move(convertProgram)) {}

// Keeps the first message, since later ones are often just consequences of it.
void ArtworkSet::Fail(const QString& message) {
    if (error_.isEmpty()) {
        error_ = message;
    }
}

// Returns the path even when the folder could not be made; the save that follows then fails too,
// and Fail keeps the folder message.
QString ArtworkSet::PrepareFolder(const QString& alias) {
    const QString path = QDir(outputDir_).filePath(alias);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Fail(QStringLiteral("cannot create the folder for %1").arg(path));
    }
    return path;
}

void ArtworkSet::WritePicture(const QString& alias, const QImage& image) {
    const QString path = PrepareFolder(alias);
    if (image.isNull() || !image.save(path, "PNG")) {
        Fail(QStringLiteral("cannot write %1").arg(path));
        return;
    }
    // rcc resolves relative names against the collection file's folder; an absolute path works
    // wherever that file is put.
    entries_.append(EntryLine(alias, QFileInfo(path).absoluteFilePath()));
}

void ArtworkSet::AddImage(const char* type, int id, const std::function<QImage()>& draw) {
    const QImage standard = DrawAtScale(draw, 1);
    const QImage dense = DrawAtScale(draw, kHighDensityScale);
    // A 24x24 picture must come back as 48x48. Two null images have equal empty sizes and pass
    // here, but WritePicture rejects them.
    if (dense.size() != standard.size() * kHighDensityScale) {
        Fail(QStringLiteral("%1 %2: the high-density form is not twice the size").arg(type).arg(id));
        return;
    }
    WritePicture(AliasOf(id, type), standard);
    WritePicture(AliasOf(id, type, kHighDensityScale), dense);
}

void ArtworkSet::AddFile(const char* type, int id, const QString& sourcePath) {
    const QFileInfo source(sourcePath);
    if (!source.isFile()) {
        Fail(QStringLiteral("missing table %1").arg(sourcePath));
        return;
    }
    // Nothing is copied, so the source must still be in place when rcc runs.
    entries_.append(EntryLine(AliasOf(id, type), source.absoluteFilePath()));
}

void ArtworkSet::AddAnimation(int id, const QList<QImage>& frames, int delay) {
    const QString alias = AliasOf(id, "GIF");
    const QString path = PrepareFolder(alias);
    const QString frameDir = QDir(outputDir_).filePath(QStringLiteral("frames/%1").arg(id));
    // Frames left from a longer earlier run would otherwise stay in the folder.
    QDir(frameDir).removeRecursively();
    QDir().mkpath(frameDir);

    // The frames are opaque, so each simply replaces the previous one;
    // no dithering keeps the flat colours clean.
    QStringList arguments{QStringLiteral("-delay"), QString::number(delay), QStringLiteral("-loop"),
                          QStringLiteral("0"), QStringLiteral("+dither")};
    for (int index = 0; index < frames.size(); ++index) {
        const QString framePath =
            QDir(frameDir).filePath(QStringLiteral("%1.png").arg(index, 2, 10, QChar('0')));
        if (!frames[index].save(framePath, "PNG")) {
            Fail(QStringLiteral("cannot write %1").arg(framePath));
            return;
        }
        arguments.append(framePath);
    }
    // The settings precede the frames they apply to, the frames play in argument order, and the
    // output name comes last.
    arguments.append(path);

    QProcess convert;
    convert.start(convertProgram_, arguments);
    // False both when the time runs out and when the program could not be started.
    const bool finished = convert.waitForFinished(kConvertTimeoutMs);
    if (!finished || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0) {
        Fail(QStringLiteral("%1 could not assemble %2: %3")
                 .arg(convertProgram_, path, QString::fromLocal8Bit(convert.readAllStandardError())));
        return;
    }
    entries_.append(EntryLine(alias, QFileInfo(path).absoluteFilePath()));
}

bool ArtworkSet::Finish(const QString& collectionPath) {
    if (!error_.isEmpty()) {
        return false;
    }
    QFile file(collectionPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(QStringLiteral("cannot write %1").arg(collectionPath));
        return false;
    }
    QString text = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    text += entries_.join(QChar('\n'));
    text += QStringLiteral("\n</qresource>\n</RCC>\n");
    file.write(text.toUtf8());
    return true;
}

} // namespace orvane::artwork
