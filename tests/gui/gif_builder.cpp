/*
 * Turns a GifFile description into the bytes of a GIF. BuildGif writes the signature, screen
 * fields, optional global colour table and loop extension, then has PutFrame add each frame, and
 * closes with the trailer. The helpers append to one shared output vector, so the order of the
 * calls is the layout of the file. Field values are mostly written without checks, which lets a
 * test produce odd files on purpose.
 */
#include "gif_builder.h"

#include <algorithm>
#include <cstddef>

namespace orvane::test {

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kColorTableFlag = 0x80;
constexpr std::uint8_t kColorResolutionBits = 0x70; // 8 bits per primary
constexpr std::uint8_t kTransparencyFlag = 0x01;
// The disposal method sits above the two lowest bits of the packed byte.
constexpr int kDisposalShift = 2;
constexpr int kMaxSubBlock = 255;
// Pixels are written as literal 9-bit codes with a clear code often enough
// that the code width never grows: a valid stream without real compression.
constexpr int kLzwMinimumCodeSize = 8;
constexpr int kClearCode = 1 << kLzwMinimumCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kCodeWidth = kLzwMinimumCodeSize + 1;
// The first literal after a clear adds no table entry and each later one adds one. So 254 literals
// add 253 entries, 258 to 510, and the next free code, 511, still fits in nine bits.
constexpr int kLiteralsPerClear = kClearCode - 2;

// Low byte first, as GIF stores its numbers: 300 is 0x012C and becomes 2C 01. Higher bits are
// dropped.
void Put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The table size field n means 2^(n+1) entries.
int TableSizeField(std::size_t colors) {
    int field = 0;
    while ((std::size_t{2} << field) < colors) {
        ++field;
    }
    return field;
}

// A reader works out the table length from the size field, so the table is filled up with black to
// that length. Three colours are written as four entries, 12 bytes, each red, green, blue.
void PutColorTable(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors) {
    const std::size_t entries = std::size_t{2} << TableSizeField(colors.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t rgb = i < colors.size() ? colors[i] : 0;
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb));
    }
}

// Packs nine-bit codes into bytes, lowest bit first. At most seven bits wait between calls, so the
// accumulator never holds more than 16. Putting 256 first emits 00 and keeps a single 1 bit for
// the next byte.
class BitWriter {
public:
    void Put(int code) {
        accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += kCodeWidth;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bits_ -= 8;
        }
    }
    // The last byte is padded with zero bits. The bytes are moved out, so a writer is finished
    // once and then dropped.
    std::vector<std::uint8_t> Finish() {
        if (bits_ > 0) {
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
        }
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t accumulator_ = 0;
    int bits_ = 0;
};

// Pixels are bytes, so a literal never collides with the clear code 256 or the end code 257. For
// 600 pixels there are clears at 0, 254 and 508, making 604 codes or 680 bytes, split into
// sub-blocks of 255, 255 and 170. The closing zero is an empty sub-block that ends the data.
void PutImageData(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& pixels) {
    BitWriter writer;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % kLiteralsPerClear == 0) {
            writer.Put(kClearCode);
        }
        writer.Put(pixels[i]);
    }
    writer.Put(kEndCode);
    const std::vector<std::uint8_t> data = writer.Finish();
    out.push_back(kLzwMinimumCodeSize);
    for (std::size_t at = 0; at < data.size(); at += kMaxSubBlock) {
        const std::size_t size = std::min<std::size_t>(kMaxSubBlock, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0);
}

void PutLoopForever(std::vector<std::uint8_t>& out) {
    static const char kNetscape[] = "NETSCAPE2.0";
    out.push_back(kExtensionIntroducer);
    out.push_back(kApplicationLabel);
    out.push_back(11);
    // The array also holds a terminating null, which must stay out of the 11 bytes announced.
    out.insert(out.end(), kNetscape, kNetscape + 11);
    out.push_back(3); // sub-block: id 1, loop count 0 (forever)
    out.push_back(1);
    Put16(out, 0);
    out.push_back(0);
}

// The graphic control block comes first because it applies to the image after it. Disposal 2 with
// a transparent index packs to 2 << 2 | 1, which is 9. The number of pixels must be width times
// height to match the descriptor.
void PutFrame(std::vector<std::uint8_t>& out, const GifFrame& frame) {
    out.push_back(kExtensionIntroducer);
    out.push_back(kGraphicControlLabel);
    out.push_back(4);
    std::uint8_t packed = static_cast<std::uint8_t>(static_cast<int>(frame.disposal) << kDisposalShift);
    if (frame.transparentIndex) {
        packed |= kTransparencyFlag;
    }
    out.push_back(packed);
    Put16(out, frame.delayValue);
    // This byte has a fixed place in the block, so 0 is written when there is no transparent
    // index; the flag tells whether it counts.
    out.push_back(frame.transparentIndex.value_or(0));
    out.push_back(0);

    out.push_back(kImageSeparator);
    Put16(out, frame.left);
    Put16(out, frame.top);
    Put16(out, frame.width);
    Put16(out, frame.height);
    if (frame.localColors.empty()) {
        out.push_back(0);
    } else {
        out.push_back(static_cast<std::uint8_t>(kColorTableFlag | TableSizeField(frame.localColors.size())));
        PutColorTable(out, frame.localColors);
    }
    PutImageData(out, frame.pixels);
}

} // namespace

// Fields not set here keep their defaults: no delay, unspecified disposal, no transparency and the
// global colour table.
GifFrame SolidGifFrame(int left, int top, int width, int height, std::uint8_t index) {
    GifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<std::size_t>(width * height), index);
    return frame;
}

std::vector<std::uint8_t> BuildGif(const GifFile& gif) {
    std::vector<std::uint8_t> out(gif.signature.begin(), gif.signature.end());
    Put16(out, gif.width);
    Put16(out, gif.height);
    // With three global colours this becomes 0x70 | 0x80 | 1, or 0xF1. Without a table the flag
    // and the size stay zero, and no table may follow.
    std::uint8_t packed = kColorResolutionBits;
    if (!gif.globalColors.empty()) {
        packed |= static_cast<std::uint8_t>(kColorTableFlag | TableSizeField(gif.globalColors.size()));
    }
    out.push_back(packed);
    out.push_back(gif.backgroundIndex);
    out.push_back(0); // pixel aspect ratio: unspecified
    if (!gif.globalColors.empty()) {
        PutColorTable(out, gif.globalColors);
    }
    if (gif.loopForever) {
        PutLoopForever(out);
    }
    for (const GifFrame& frame : gif.frames) {
        PutFrame(out, frame);
    }
    out.push_back(kTrailer);
    return out;
}

} // namespace orvane::test
