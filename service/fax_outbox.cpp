#include "fax_outbox.h"

#include "reply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace orvane::service {

namespace fs = std::filesystem;

namespace {

constexpr int kFaxNumberWidth = 4;
constexpr int kPartNumberWidth = 2;
// Longer digit runs would overflow int; such folders are not ours anyway.
constexpr std::size_t kMaxFolderDigits = 9;

std::string ZeroPadded(int number, int width) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

std::string PartFileName(std::size_t index) {
    return "part-" + ZeroPadded(static_cast<int>(index), kPartNumberWidth) + ".bin";
}

// The number a fax folder stands for, or 0 when the name is not all digits.
int FolderNumber(const std::string& name) {
    if (name.empty() || name.size() > kMaxFolderDigits ||
        name.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(name);
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

Json ManifestEntry(std::size_t index, const ReceivedPart& part) {
    Json entry;
    entry["index"] = index;
    entry["name"] = part.name;
    entry["filename"] = part.filename;
    entry["contentType"] = part.contentType;
    entry["file"] = PartFileName(index);
    entry["size"] = part.content.size();
    // Form fields are easier to check as text; uploaded files stay in their .bin only.
    if (part.filename.empty()) {
        entry["value"] = part.content;
    }
    return entry;
}

} // namespace

FaxOutbox::FaxOutbox(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        lastNumber_ = std::max(lastNumber_, FolderNumber(entry.path().filename().string()));
    }
}

std::pair<int, fs::path> FaxOutbox::ReserveFolder() {
    std::lock_guard lock(mutex_);
    for (;;) {
        const int number = ++lastNumber_;
        const fs::path folder = dir_ / ZeroPadded(number, kFaxNumberWidth);
        // mkdir fails on an existing name, so a folder made by someone else
        // in the meantime is skipped rather than shared.
        if (mkdir(folder.c_str(), 0755) == 0) {
            return {number, folder};
        }
        if (errno != EEXIST) {
            throw std::runtime_error("cannot create " + folder.string());
        }
    }
}

std::string FaxOutbox::Record(const std::string& key, const std::vector<ReceivedPart>& parts) {
    const auto [number, folder] = ReserveFolder();
    const std::string faxId = "fax-" + ZeroPadded(number, kFaxNumberWidth);

    Json manifest;
    manifest["faxId"] = faxId;
    manifest["key"] = key;
    manifest["parts"] = Json::array();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t index = i + 1;
        WriteFile(folder / PartFileName(index), parts[i].content);
        manifest["parts"].push_back(ManifestEntry(index, parts[i]));
    }
    // Readers wait for manifest.json; the rename makes it appear complete.
    const fs::path temporary = folder / "manifest.json.tmp";
    WriteFile(temporary, manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    fs::rename(temporary, folder / "manifest.json");
    return faxId;
}

} // namespace orvane::service
