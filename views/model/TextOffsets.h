// Converts between byte offsets in the models' UTF-8 text and the character positions of the
// toolkit's text controls. A byte that is no part of a valid UTF-8 sequence counts as one
// character, as the wide conversion maps it to one private code point.
#pragma once

#include <cstddef>
#include <string>

// The character position of a byte offset; an offset inside a sequence counts from its start.
size_t ByteToCharOffset(const std::string& text, size_t byteOffset);
// The byte offset of a character position; positions past the end give the text's size.
size_t CharToByteOffset(const std::string& text, size_t charOffset);
