// A text that looks and acts like a link: underlined, coloured by its state (link, pointer over
// it, visited), a hand cursor. A click opens its address in the browser, http and https only and
// as one argument, or with NotifyParent sends wxEVT_BUTTON with its id to its parent instead.
#pragma once

#include <wx/hyperlink.h>
// After wx/hyperlink.h, which it builds on.
#include <wx/generic/hyperlink.h>

#include <functional>

namespace controls {

class CHyperLink : public wxGenericHyperlinkCtrl {
public:
    // Opens an address; true when it was handed on.
    using Opener = std::function<bool(const wxString& address)>;

    CHyperLink(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& address,
               const wxPoint& pos = wxDefaultPosition);

    void SetNotifyParent(bool notify) { m_notifyParent = notify; }
    // Replaces the browser (the default opener) for the control.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }

private:
    void OnClicked(wxHyperlinkEvent& event);

    bool m_notifyParent = false;
    Opener m_opener;
};

}  // namespace controls
