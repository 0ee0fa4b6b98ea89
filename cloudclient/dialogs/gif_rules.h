#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvane {

// How long a GIF frame stays, from its delay value (hundredths of a second):
// values above kGifShortestHonouredDelay count as given, anything shorter
// (0 included: "as fast as possible") as 100 ms, so a careless file cannot
// spin the window.
inline constexpr int kGifShortestHonouredDelay = 5;
inline constexpr int kGifFallbackFrameMs = 100;
int GifFrameDurationMs(int delayValue);

inline constexpr std::uint32_t kGifWhite = 0xFFFFFF;

// What the header and the logical screen descriptor tell about a GIF.
struct GifScreen {
    bool gif89a = false;
    int width = 0;
    int height = 0;
    bool hasGlobalColorTable = false;
    int globalColorCount = 0;
    int backgroundIndex = 0;
    // 0xRRGGBB: the global colour table's entry for backgroundIndex; white
    // when the file has no global colour table (or the entry is missing).
    std::uint32_t backgroundRgb = kGifWhite;
};

// nullopt when the bytes do not start with a GIF87a/GIF89a header and a
// complete logical screen descriptor.
std::optional<GifScreen> ParseGifScreen(std::span<const std::uint8_t> bytes);

} // namespace orvane
