/*
 * Judges whether a PDF draws anything by scanning its raw bytes, without parsing its objects.
 * PdfBytesHaveDrawnContent walks from one stream to the next, reads the text between the nearest
 * "<<" and the keyword to see how the data is stored, inflates it when needed and hands it to
 * DrawsSomething. The first stream with more than numbers and page set-up settles the answer as
 * true. PdfHasDrawnContent does the same for a file, which ConvertToPdf uses to decide whether
 * pages drawn before a Ghostscript error are kept.
 */
#include "pdf_content.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>
#include <zlib.h>

namespace orvane {

namespace {

constexpr std::string_view kStreamKeyword = "stream";
constexpr std::string_view kEndStreamKeyword = "endstream";
constexpr std::string_view kDictionaryStart = "<<";
constexpr std::string_view kFlateFilter = "/FlateDecode";
// The document's description (XMP) is a stream too, but draws nothing.
constexpr std::string_view kMetadataType = "/Metadata";
constexpr std::size_t kInflateChunk = 64 * 1024;

// The operators Ghostscript puts around every page, drawn or not.
bool IsPageSetUpToken(std::string_view token) {
    return token == "q" || token == "Q" || token == "cm";
}

bool IsNumberToken(std::string_view token) {
    for (const char c : token) {
        // The cast matters: stream data can hold bytes above 127, and isdigit is undefined for a
        // negative char.
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') {
            return false;
        }
    }
    return !token.empty();
}

bool IsPdfWhiteSpace(char c) {
    // PDF counts the null byte as white space, which isspace does not.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// True when the stream holds anything but numbers and the page set-up.
bool DrawsSomething(std::string_view content) {
    std::size_t position = 0;
    while (position < content.size()) {
        while (position < content.size() && IsPdfWhiteSpace(content[position])) {
            ++position;
        }
        const std::size_t start = position;
        while (position < content.size() && !IsPdfWhiteSpace(content[position])) {
            ++position;
        }
        const std::string_view token = content.substr(start, position - start);
        // The token is empty when the data ends in white space. "q 0.1 0 0 0.1 0 0 cm Q" passes
        // through as numbers and set-up only, while "[(Hi)]TJ" is one token and counts as drawing.
        if (!token.empty() && !IsNumberToken(token) && !IsPageSetUpToken(token)) {
            return true;
        }
    }
    return false;
}

// The inflated data; false when it does not inflate to its end.
bool Inflate(std::string_view compressed, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return false;
    }
    // zlib declares its input pointer non-const but does not write through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string chunk(kInflateChunk, '\0');
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&zs, Z_NO_FLUSH);
        // Only the filled part of the chunk is kept: 150000 inflated bytes arrive as 65536, 65536
        // and 18928.
        out.append(chunk.data(), chunk.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    // Data cut short ends the loop with Z_BUF_ERROR and so gives false. Bytes after the compressed
    // data, such as the line end before "endstream", do no harm.
    return status == Z_STREAM_END;
}

// Where the stream's data starts: after "stream" and its line end.
std::size_t DataStart(std::string_view pdf, std::size_t keyword) {
    std::size_t start = keyword + kStreamKeyword.size();
    // At most one line end is skipped, since any further one belongs to the data: with the keyword
    // at 100, "\r\n" puts the start at 108 and "\n" alone at 107.
    if (start < pdf.size() && pdf[start] == '\r') {
        ++start;
    }
    if (start < pdf.size() && pdf[start] == '\n') {
        ++start;
    }
    return start;
}

} // namespace

bool PdfBytesHaveDrawnContent(const std::string& pdf) {
    const std::string_view text(pdf);
    std::size_t from = 0;
    for (;;) {
        const std::size_t keyword = text.find(kStreamKeyword, from);
        if (keyword == std::string_view::npos) {
            return false;
        }
        // "endstream" contains "stream": only a keyword after ">>" opens data.
        const bool isEnd = keyword >= 3 && text.substr(keyword - 3, 3) == "end";
        if (isEnd) {
            from = keyword + kStreamKeyword.size();
            continue;
        }
        const std::size_t dictionary = text.rfind(kDictionaryStart, keyword);
        const std::string_view header = dictionary == std::string_view::npos
                                            ? std::string_view()
                                            : text.substr(dictionary, keyword - dictionary);
        const std::size_t start = DataStart(text, keyword);
        const std::size_t end = text.find(kEndStreamKeyword, start);
        if (end == std::string_view::npos) {
            return false;
        }
        // The search resumes behind the data, so the letters "stream" inside it are not taken for
        // a keyword.
        from = end + kEndStreamKeyword.size();
        // Tested before the content, because the words of the description would otherwise count as
        // drawing.
        if (header.find(kMetadataType) != std::string_view::npos) {
            continue;
        }
        const std::string_view data = text.substr(start, end - start);
        if (header.find(kFlateFilter) == std::string_view::npos) {
            if (DrawsSomething(data)) {
                return true;
            }
            continue;
        }
        std::string inflated;
        // Data that does not inflate is not the blank page's either.
        if (!Inflate(data, inflated) || DrawsSomething(inflated)) {
            return true;
        }
    }
}

bool PdfHasDrawnContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // An unreadable file counts as blank, so after a Ghostscript error ConvertToPdf reports
    // failure and not a document.
    if (!file) {
        return false;
    }
    const std::string pdf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return PdfBytesHaveDrawnContent(pdf);
}

} // namespace orvane
