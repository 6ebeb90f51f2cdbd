// Text written piece by piece to a reader that takes the pieces as they come, instead of gathering
// them in one string: a megabytes-long value is then read where it lies, never copied whole.
#pragma once

#include <string>
#include <string_view>

#include "css/CssString.h"

// Takes the pieces in order; a piece is valid only during the call.
class CssTextSink {
public:
    virtual ~CssTextSink() = default;
    virtual void Put(std::string_view piece) = 0;
};

// A writer's output that hands each piece to a sink (what CssTextOut appends, passed on).
class CssSinkOut {
public:
    explicit CssSinkOut(CssTextSink& sink) : m_sink(sink) {}

    CssSinkOut& operator+=(std::string_view text) {
        if (!text.empty())
            m_sink.Put(text);
        return *this;
    }
    CssSinkOut& operator+=(const std::string& text) { return *this += std::string_view(text); }
    CssSinkOut& operator+=(const CssString& text) { return *this += text.view(); }
    CssSinkOut& operator+=(const char* text) { return *this += std::string_view(text); }
    CssSinkOut& operator+=(char c) { return *this += std::string_view(&c, 1); }

private:
    CssTextSink& m_sink;
};
