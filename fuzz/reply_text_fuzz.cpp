// Feeds arbitrary bytes to the text scans that read service replies and
// command lines: none may crash or read outside its input.
#include "cloudclient/reply_text.h"
#include "cloudclient/startup.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first bytes choose a delimiter and a start position; the rest is the text.
    const size_t delimiterLength = size > 0 ? data[0] % 4 : 0;
    const std::string delimiter = input.substr(size > 0 ? 1 : 0, delimiterLength);
    const int start = size > 1 ? static_cast<int8_t>(data[1]) : 0;

    orvane::SplitText(input, delimiter, start);
    orvane::TextFind(input, delimiter, start);
    orvane::TextMiddle(input, start, static_cast<int>(delimiterLength) - 1);
    orvane::TextTail(input, start);
    orvane::RemoveAll(input, delimiter);
    orvane::ExtractReplyMessage(input);
    orvane::ExtractFileArgument(input);
    return 0;
}
