// Draws NorvikUI's cover design into the given PDF file.
//
// norvik_cover_template <output.pdf>

#include "legacy/cover_page.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    return orvane::WriteCoverTemplate(argv[1]) ? 0 : 1;
}
