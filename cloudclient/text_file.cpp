/*
 * Reads the start of a file into a string, bytes unchanged.
 */
#include "text_file.h"

#include <fstream>

namespace orvane {

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string text(kMaxTextFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A 10-byte file gives gcount() 10; the NUL padding goes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace orvane
