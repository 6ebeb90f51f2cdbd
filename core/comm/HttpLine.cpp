/*
 * Reads a line one byte at a time through ReadExact, dropping CR, ending at LF or NUL and capping
 * its length, then trims it.
 */
#include "core/comm/HttpLine.h"

#include <cstring>
#include <stdexcept>

#include "core/base/StringHelpers.h"

namespace comm {

std::string ReadHttpLine(CDataReader& reader) {
    std::string line;
    try {
        for (;;) {
            char c;
            reader.ReadExact(&c, 1);
            if (c == '\0' || c == '\n')
                break;
            if (c == '\r')
                continue;
            if (line.size() >= kMaxHttpLine)
                throw std::length_error("HTTP line too long");
            line += c;
        }
    } catch (const std::runtime_error& e) {
        // Only the text "insufficient data" ends the line quietly; any other runtime error, such
        // as "socket disconected", is rethrown.
        if (std::strcmp(e.what(), "insufficient data") != 0)
            throw;
    }
    return base::Trim(line);
}

}  // namespace comm
