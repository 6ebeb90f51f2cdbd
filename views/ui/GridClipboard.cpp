/*
 * Wraps the toolkit's global clipboard behind an open flag. GetText and SetText work only between
 * Open and Close, and the destructor closes a clipboard that is still open.
 */
#include "views/ui/GridClipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "core/base/FailureLog.h"
#include "views/ui/WideText.h"

namespace views {

CGridClipboard::~CGridClipboard() {
    Close();
}

bool CGridClipboard::Open() {
    // A second Open does nothing and returns true, so callers need not track whether it is already
    // open.
    if (m_open)
        return true;
    m_open = wxTheClipboard->Open();
    if (!m_open)
        base::LogFailure("grid clipboard", "open the clipboard", "the clipboard is in use");
    return m_open;
}

bool CGridClipboard::GetText(std::string& text) {
    // Only Unicode text is read. Any other clipboard content gives false, and the output is left
    // untouched.
    if (!m_open || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
        return false;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data))
        return false;
    text = FromWx(data.GetText());
    return true;
}

bool CGridClipboard::SetText(const std::string& text) {
    if (!m_open)
        return false;
    // Existing contents are cleared first so only the text is offered. The toolkit takes ownership
    // of the data object passed to SetData.
    wxTheClipboard->Clear();
    if (!wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)))) {
        base::LogFailure("grid clipboard", "put text on the clipboard", "the clipboard refused it");
        return false;
    }
    return true;
}

void CGridClipboard::Close() {
    if (!m_open)
        return;
    wxTheClipboard->Close();
    m_open = false;
}

}  // namespace views
