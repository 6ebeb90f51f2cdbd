/*
 * Gives a generic hyperlink control the program's link colours and takes over its click. With
 * NotifyParent the click goes to the parent as wxEVT_BUTTON; otherwise the address is opened
 * through m_opener when IsOpenableLink allows it, and a refusal or a failed start is logged.
 * Either way the link is marked visited.
 */
#include "controls/HyperLink.h"

#include <wx/utils.h>

#include "controls/ExtendedMessageBox.h"
#include "controls/model/LinkControls.h"
#include "core/base/FailureLog.h"

namespace controls {

CHyperLink::CHyperLink(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& address,
                       const wxPoint& pos)
    : wxGenericHyperlinkCtrl(parent, id, label, address, pos, wxDefaultSize, wxHL_ALIGN_LEFT | wxBORDER_NONE),
      m_opener([](const wxString& url) { return wxLaunchDefaultBrowser(url); }) {
    SetNormalColour(ColorRefToWx(HyperLinkColors::kLink));
    SetHoverColour(ColorRefToWx(HyperLinkColors::kHover));
    SetVisitedColour(ColorRefToWx(HyperLinkColors::kVisited));
    Bind(wxEVT_HYPERLINK, &CHyperLink::OnClicked, this);
}

void CHyperLink::OnClicked(wxHyperlinkEvent&) {
    if (m_notifyParent) {
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        // Without a parent the forwarded click is dropped.
        if (GetParent())
            GetParent()->GetEventHandler()->ProcessEvent(command);
    } else {
        const wxString address = GetURL();
        if (!IsOpenableLink(address.utf8_string()))
            base::LogFailure("hyperlink", "open an address", "only http and https addresses are opened");
        else if (!m_opener(address))
            base::LogFailure("hyperlink", "open an address", "the browser could not be started");
    }
    // Marked visited in every case, even when the address was refused or failed to open.
    SetVisited(true);
    Refresh();
}

}  // namespace controls
