// The models' UTF-8 text and the toolkit's strings, converted in one place (bytes that are no
// valid UTF-8 survive the round trip).
#pragma once

#include <wx/string.h>

#include <string>

#include "core/base/StringHelpers.h"

namespace views {

inline wxString ToWx(const std::string& text) {
    return wxString(base::AnsiToWide(text));
}

inline std::string FromWx(const wxString& text) {
    return base::WideToAnsi(text.ToStdWstring());
}

}  // namespace views
