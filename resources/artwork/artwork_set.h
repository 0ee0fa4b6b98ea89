#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvane::artwork {

// The pictures and tables of one program, written into a folder together
// with the resource collection file (.qrc) that rcc compiles into it.
class ArtworkSet {
public:
    ArtworkSet(QString outputDir, QString convertProgram);

    // Draws the picture (`draw` works in logical pixels, see DrawingScale)
    // once at scale 1 and once at kHighDensityScale, and writes it as
    // <TYPE>/<id>.png and <TYPE>/<id>@2x.png. The second must be exactly
    // twice the size of the first.
    void AddImage(const char* type, int id, const std::function<QImage()>& draw);
    // Embeds a committed file (a table) under <TYPE>/<id>.<ext>.
    void AddFile(const char* type, int id, const QString& sourcePath);
    // Assembles a looping GIF from the frames; `delay` in 1/100 s per frame.
    void AddAnimation(int id, const QList<QImage>& frames, int delay);

    // Writes the collection file; false (and a message) if anything failed.
    bool Finish(const QString& collectionPath);
    const QString& Error() const { return error_; }

private:
    void Fail(const QString& message);
    QString PrepareFolder(const QString& alias);
    void WritePicture(const QString& alias, const QImage& image);

    QString outputDir_;
    QString convertProgram_;
    QStringList entries_;
    QString error_;
};

} // namespace orvane::artwork
