// The text a writer appends to, filled in place: room is grown ahead in the string and filled by
// plain copies, without the string's own checks on every small piece. The string holds exactly
// what was written once the writer goes (or Finish is called); until then nothing else touches it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "css/CssString.h"

class CssTextOut {
public:
    explicit CssTextOut(std::string& text) : m_text(text), m_size(text.size()) {}
    ~CssTextOut() { Finish(); }
    CssTextOut(const CssTextOut&) = delete;
    CssTextOut& operator=(const CssTextOut&) = delete;

    void Append(const char* text, size_t count) {
        if (count == 0)
            return;  // text may then be null
        if (count > m_text.size() - m_size)
            Grow(count);
        std::memcpy(&m_text[0] + m_size, text, count);
        m_size += count;
    }
    CssTextOut& operator+=(std::string_view text) {
        Append(text.data(), text.size());
        return *this;
    }
    CssTextOut& operator+=(const std::string& text) { return *this += std::string_view(text); }
    CssTextOut& operator+=(const CssString& text) { return *this += text.view(); }
    CssTextOut& operator+=(const char* text) { return *this += std::string_view(text); }
    CssTextOut& operator+=(char c) {
        if (m_size == m_text.size())
            Grow(1);
        m_text[m_size++] = c;
        return *this;
    }

    size_t size() const { return m_size; }
    // What was written from offset from on.
    std::string_view view(size_t from = 0) const {
        return std::string_view(m_text.data() + from, m_size - from);
    }
    // Drops what was written after the first size characters.
    void resize(size_t size) {
        if (size < m_size)
            m_size = size;
    }
    // Sizes the string to what was written.
    void Finish() { m_text.resize(m_size); }

private:
    void Grow(size_t count) {
        size_t room = m_text.size() * 2;
        if (room < m_size + count)
            room = m_size + count;
        if (room < m_text.capacity())
            room = m_text.capacity();  // the room the string has is filled once
        if (room < 256)
            room = 256;
        m_text.resize(room);
    }

    std::string& m_text;
    size_t m_size;
};
