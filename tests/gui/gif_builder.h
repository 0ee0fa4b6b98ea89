#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// Writes small GIF files byte by byte, so a test states exactly which header
// fields, disposal methods and delays a file carries.

enum class GifDisposal : std::uint8_t {
    Unspecified = 0,
    Keep = 1,
    RestoreBackground = 2,
    RestorePrevious = 3,
};

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // colour indices, row by row
    int delayValue = 0;               // hundredths of a second
    GifDisposal disposal = GifDisposal::Unspecified;
    std::optional<std::uint8_t> transparentIndex;
    std::vector<std::uint32_t> localColors; // 0xRRGGBB; empty: the global table
};

struct GifFile {
    std::string signature = "GIF89a";
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> globalColors; // 0xRRGGBB; empty: no global table
    std::uint8_t backgroundIndex = 0;
    bool loopForever = true;
    std::vector<GifFrame> frames;
};

// A frame filled with one colour index.
GifFrame SolidGifFrame(int left, int top, int width, int height, std::uint8_t index);

std::vector<std::uint8_t> BuildGif(const GifFile& gif);

} // namespace orvane::test
