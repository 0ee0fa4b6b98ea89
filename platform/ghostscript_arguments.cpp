/*
 * Builds the output option in one pass over the path: "a%d.pdf" becomes "-sOutputFile=a%%d.pdf".
 */
#include "ghostscript_arguments.h"

namespace orvane {

std::string GhostscriptOutputFileArgument(const std::string& path) {
    std::string argument = "-sOutputFile=";
    argument.reserve(argument.size() + path.size());
    for (const char c : path) {
        argument += c;
        if (c == '%') {
            argument += '%';
        }
    }
    return argument;
}

} // namespace orvane
