// The caption editor's logic: escape characters go to the grid instead of the text, and the
// grid previews the text 250 ms after the last change.
#pragma once

#include <cstdint>
#include <vector>

#include "views/model/OneShotTimer.h"
#include "views/model/ValueEditHost.h"

namespace views {

class CCSSEscapeEditModel {
public:
    static constexpr COneShotTimer::Duration kDelay{250};

    CCSSEscapeEditModel(IValueEditHost& host, const IClock& clock, std::vector<uint32_t> escapeChars);
    virtual ~CCSSEscapeEditModel() = default;
    CCSSEscapeEditModel(const CCSSEscapeEditModel&) = delete;
    CCSSEscapeEditModel& operator=(const CCSSEscapeEditModel&) = delete;

    // A typed character; true when it is an escape character, handed to the grid and not inserted.
    virtual bool OnChar(uint32_t character);
    // The text changed.
    virtual void OnTextUpdate();
    bool IsEscapeChar(uint32_t character) const;

    // Rings 250 ms after the last change: the grid previews the text.
    COneShotTimer& PreviewTimer() { return m_previewTimer; }

protected:
    IValueEditHost& m_host;
    const IClock& m_clock;

private:
    std::vector<uint32_t> m_escapeChars;
    COneShotTimer m_previewTimer;
};

}  // namespace views
