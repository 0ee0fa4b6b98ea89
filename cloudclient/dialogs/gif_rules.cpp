/*
 * Reads the fixed 13 bytes at the start of a GIF and works out frame times. ParseGifScreen checks
 * length and signature first, and the helpers below rely on that; only the colour table lookup
 * checks the length again, since the table lies past those 13 bytes.
 */
#include "gif_rules.h"

#include <cstring>

namespace orvane {

namespace {

constexpr std::size_t kSignatureSize = 6;
constexpr const char* kSignature87a = "GIF87a";
constexpr const char* kSignature89a = "GIF89a";

// Logical screen descriptor, right after the signature.
constexpr std::size_t kScreenWidthOffset = 6;
constexpr std::size_t kScreenHeightOffset = 8;
constexpr std::size_t kPackedFieldsOffset = 10;
constexpr std::size_t kBackgroundIndexOffset = 11;
constexpr std::size_t kGlobalColorTableOffset = 13; // after the pixel aspect ratio byte at 12
constexpr std::size_t kScreenDescriptorEnd = kGlobalColorTableOffset;

constexpr std::uint8_t kGlobalColorTableFlag = 0x80;
constexpr std::uint8_t kColorTableSizeBits = 0x07;
constexpr std::size_t kBytesPerColor = 3;

// The low byte comes first: 0x2C 0x01 gives 44 + 256 = 300.
int ReadLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8);
}

// Compares six bytes without looking at the length, so the caller must have checked it.
bool StartsWith(std::span<const std::uint8_t> bytes, const char* signature) {
    return std::memcmp(bytes.data(), signature, kSignatureSize) == 0;
}

std::uint32_t ColorTableEntry(std::span<const std::uint8_t> bytes, int count, int index) {
    // Entry 2 starts at 13 + 2 * 3 = 19. An index past the table, or a file cut off before the
    // entry ends, gives white.
    const std::size_t at = kGlobalColorTableOffset + static_cast<std::size_t>(index) * kBytesPerColor;
    if (index >= count || at + kBytesPerColor > bytes.size()) {
        return kGifWhite;
    }
    return (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
}

} // namespace

int GifFrameDurationMs(int delayValue) {
    constexpr int kMsPerDelayUnit = 10;
    // A delay of 5 still counts and gives 50 ms, while 4 falls back to 100 ms.
    return delayValue >= kGifShortestHonouredDelay ? delayValue * kMsPerDelayUnit : kGifFallbackFrameMs;
}

std::optional<GifScreen> ParseGifScreen(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kScreenDescriptorEnd) {
        return std::nullopt;
    }
    GifScreen screen;
    if (StartsWith(bytes, kSignature89a)) {
        screen.gif89a = true;
    } else if (!StartsWith(bytes, kSignature87a)) {
        return std::nullopt;
    }
    screen.width = ReadLittleEndian16(bytes, kScreenWidthOffset);
    screen.height = ReadLittleEndian16(bytes, kScreenHeightOffset);
    const std::uint8_t packed = bytes[kPackedFieldsOffset];
    screen.hasGlobalColorTable = (packed & kGlobalColorTableFlag) != 0;
    screen.backgroundIndex = bytes[kBackgroundIndexOffset];
    if (screen.hasGlobalColorTable) {
        // The low three bits hold the size as a power: 0 gives 2 colours, 7 gives 256.
        screen.globalColorCount = 2 << (packed & kColorTableSizeBits);
        screen.backgroundRgb = ColorTableEntry(bytes, screen.globalColorCount, screen.backgroundIndex);
    }
    return screen;
}

} // namespace orvane
