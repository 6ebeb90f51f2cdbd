/*
 * Walks the text one UTF-8 sequence at a time from its start, so each conversion costs time linear
 * in the offset.
 */
#include "views/model/TextOffsets.h"

#include "core/base/StringHelpers.h"

namespace {

// An invalid byte (length 0) steps one byte, so it counts as one character and the loops always
// advance.
size_t StepAt(const std::string& text, size_t at) {
    const size_t length = base::Utf8SequenceLength(text.data(), text.size(), at);
    return length == 0 ? 1 : length;
}

}  // namespace

size_t ByteToCharOffset(const std::string& text, size_t byteOffset) {
    size_t chars = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t next = at + StepAt(text, at);
        if (next > byteOffset)
            break;
        at = next;
        ++chars;
    }
    return chars;
}

size_t CharToByteOffset(const std::string& text, size_t charOffset) {
    size_t at = 0;
    for (size_t chars = 0; chars < charOffset && at < text.size(); ++chars)
        at += StepAt(text, at);
    return at;
}
