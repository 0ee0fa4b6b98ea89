// Prepares one print job in a process of its own, with a pinned time stamp,
// so that tests can run several jobs of the same second at once.
//
// prepare_document_tool <install folder/> <stamp> <job file> <result file>
// writes the path of the document to send into <result file>.

#include "cloudclient/print_job.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kExpectedArgumentCount = 5;
constexpr int kInstallFolderArgument = 1;
constexpr int kStampArgument = 2;
constexpr int kJobArgument = 3;
constexpr int kResultArgument = 4;

} // namespace

int main(int argc, char** argv) {
    if (argc != kExpectedArgumentCount) {
        std::fprintf(stderr, "usage: %s <install folder/> <stamp> <job file> <result file>\n", argv[0]);
        return 2;
    }
    const std::string stamp = argv[kStampArgument];
    std::string documentPath = argv[kJobArgument];
    orvane::PrepareDocument(documentPath, argv[kInstallFolderArgument], [&stamp] { return stamp; });
    std::ofstream result(argv[kResultArgument], std::ios::binary | std::ios::trunc);
    result << documentPath;
    return result.good() ? 0 : 1;
}
