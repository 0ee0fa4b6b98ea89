#pragma once

// What the fuzz targets share: reading an input as a few choices and texts,
// stopping on a property that does not hold, a scratch folder for the
// targets that write files, and silencing the traces of code under test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::fuzz {

// Aborts with the property's text: libFuzzer then keeps the input as a crash
// and the replay has named the file before it ran.
[[noreturn]] inline void PropertyFailed(const char* property) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

inline void Check(bool holds, const char* property) {
    if (!holds) {
        PropertyFailed(property);
    }
}

// Texts inside an input end at a NUL: the byte no argument, path or title
// can hold, so a text read this way is one a command line could carry.
inline constexpr char kTextEnd = '\0';

inline constexpr unsigned kBitsPerByte = 8;

// Reads an input front to back. Whatever is used up reads as zero or "",
// so every input, however short, gives a complete call.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t Byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }

    // One of `count` choices.
    unsigned Choice(unsigned count) { return Byte() % count; }

    std::uint16_t Uint16() {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>((high << kBitsPerByte) | Byte());
    }

    std::int16_t Int16() { return static_cast<std::int16_t>(Uint16()); }

    std::uint32_t Uint32() {
        const std::uint32_t high = Uint16();
        return (high << (2 * kBitsPerByte)) | Uint16();
    }

    // The text up to the next kTextEnd (which is skipped) or the end.
    std::string Text() {
        const std::size_t end = rest_.find(kTextEnd);
        const std::string text(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return text;
    }

    // Everything not read yet, NULs included.
    std::string Rest() {
        const std::string text(rest_);
        rest_ = {};
        return text;
    }

private:
    std::string_view rest_;
};

inline std::size_t CountOf(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

inline bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

inline bool ContainsAnyOf(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// `text` without the `characters` at either end.
inline std::string Trimmed(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(characters) - first + 1));
}

// A new folder of this process's own, removed when the process ends. It is
// in memory when the machine offers /dev/shm: the settings store and the
// INI writer flush every value to disk, which would slow a run to a crawl.
inline std::string MakeScratchFolder(const char* purpose) {
    static std::string folder;
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/orvane-fuzz-" + purpose + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        PropertyFailed("a scratch folder can be made");
    }
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

// Sends what the C library's stderr stream is given to /dev/null while it
// lives: some code under test traces every call there, which would drown
// the fuzzer's own report. Only the stream is swapped (glibc lets a program
// set stderr), not the descriptor, so a sanitizer's report during the call
// still shows; a failed property is reported after the guard is gone.
class QuietTraces {
public:
    QuietTraces() : saved_(stderr) {
        static FILE* const sink = std::fopen("/dev/null", "w");
        if (sink) {
            stderr = sink;
        }
    }
    ~QuietTraces() { stderr = saved_; }
    QuietTraces(const QuietTraces&) = delete;
    QuietTraces& operator=(const QuietTraces&) = delete;

private:
    FILE* saved_;
};

} // namespace orvane::fuzz
