// Draws the pictures of one program into a folder and writes the resource
// collection that rcc compiles into that program.
//
//   orvane_artwork <lumioui|norvikui|tidewatch> <output folder> <collection.qrc> <table folder> <convert>

#include "artwork_set.h"
#include "program_artwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kSetArgument = 1;
constexpr int kOutputArgument = 2;
constexpr int kCollectionArgument = 3;
constexpr int kTableArgument = 4;
constexpr int kConvertArgument = 5;
constexpr int kArgumentCount = 6;

bool MakeSet(const QString& name, orvane::artwork::ArtworkSet& set, const QString& tableDir) {
    if (name == QStringLiteral("lumioui")) {
        return orvane::artwork::MakeLumioUiArtwork(set, tableDir);
    }
    if (name == QStringLiteral("norvikui")) {
        return orvane::artwork::MakeNorvikUiArtwork(set);
    }
    if (name == QStringLiteral("tidewatch")) {
        return orvane::artwork::MakeTidewatchArtwork(set);
    }
    std::fprintf(stderr, "unknown resource set %s\n", qPrintable(name));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Qt wants a private runtime folder; build machines often set none.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != kArgumentCount) {
        std::fprintf(stderr,
                     "usage: orvane_artwork <lumioui|norvikui|tidewatch> <output folder> <collection.qrc> "
                     "<table folder> <convert>\n");
        return 2;
    }
    orvane::artwork::ArtworkSet set(arguments[kOutputArgument], arguments[kConvertArgument]);
    const bool made = MakeSet(arguments[kSetArgument], set, arguments[kTableArgument]);
    if (!made || !set.Finish(arguments[kCollectionArgument])) {
        std::fprintf(stderr, "orvane_artwork: %s\n",
                     set.Error().isEmpty() ? "the set could not be made" : qPrintable(set.Error()));
        return 1;
    }
    return 0;
}
