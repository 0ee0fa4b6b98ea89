#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::service {

// One part of a multipart/form-data upload, as it arrived.
struct ReceivedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// The folder where every accepted fax is kept for tests and the demo to
// look at: one sub-folder per fax, numbered 0001, 0002, ... with each part
// byte for byte (part-01.bin, ...) and a manifest.json written last.
class FaxOutbox {
public:
    // Creates the folder when missing; numbering continues after the
    // highest fax already there.
    explicit FaxOutbox(std::filesystem::path dir);

    // Records the fax and answers its id ("fax-0001"). Throws
    // std::runtime_error when the files cannot be written.
    std::string Record(const std::string& key, const std::vector<ReceivedPart>& parts);

private:
    // Reserves the next free number by creating its folder.
    std::pair<int, std::filesystem::path> ReserveFolder();

    std::filesystem::path dir_;
    std::mutex mutex_;
    int lastNumber_ = 0;
};

} // namespace orvane::service
