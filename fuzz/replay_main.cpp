// Runs a fuzz target without libFuzzer: every file of the folders named on
// the command line goes through LLVMFuzzerTestOneInput once, so that the
// ordinary build checks the committed seeds and every crash ever found.
// Each file's name is printed before it runs: a property that fails aborts
// the program, and the last name printed is the input that broke it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Only the targets that prepare something once define it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// A folder kept in git for crash inputs that have not come yet holds only a
// note saying so; the note is not an input.
constexpr const char* kFolderNote = "README";

constexpr int kUsageError = 2;

// The folder's regular files in name order, so that every run replays the
// same sequence; false when the folder cannot be read.
bool ListInputs(const fs::path& folder, std::vector<fs::path>& inputs) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return false;
    }
    std::vector<fs::path> found;
    for (const auto& entry : entries) {
        if (entry.is_regular_file() && entry.path().filename() != kFolderNote) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s folder...\n", argv[0]);
        return kUsageError;
    }
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!ListInputs(argv[i], inputs)) {
            std::fprintf(stderr, "cannot read the folder %s\n", argv[i]);
            return kUsageError;
        }
    }
    if (inputs.empty()) {
        // A mistyped folder or a lost corpus must not pass as a clean replay.
        std::fprintf(stderr, "no inputs in the folders given\n");
        return kUsageError;
    }
    for (const auto& input : inputs) {
        std::printf("%s\n", input.c_str());
        std::fflush(stdout);
        const std::vector<std::uint8_t> bytes = ReadBytes(input);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
