#include "controls/ModalLoops.h"

#include <wx/dialog.h>

#include <algorithm>

#include "controls/PromptDialog.h"

// GTK, under the toolkit: an open popup menu holds the grab and runs its loop until it is
// deactivated.
extern "C" {
void* gtk_grab_get_current(void);
unsigned long gtk_menu_shell_get_type(void);
int g_type_check_instance_is_a(void* instance, unsigned long type);
void gtk_menu_shell_deactivate(void* shell);
}

namespace controls {
namespace {

void* OpenPopupMenu() {
    void* grab = gtk_grab_get_current();
    return grab && g_type_check_instance_is_a(grab, gtk_menu_shell_get_type()) ? grab : nullptr;
}

}  // namespace

CModalLoops::CModalLoops() {
    Register();
}

CModalLoops::~CModalLoops() {
    Unregister();
}

bool CModalLoops::AnyRunning() const {
    return !m_dialogs.empty() || OpenPopupMenu();
}

int CModalLoops::Enter(wxDialog* dialog) {
    m_dialogs.push_back(dialog);
    return wxID_NONE;
}

void CModalLoops::Exit(wxDialog* dialog) {
    // A hook registered later may have answered the dialog without showing it: no Enter here.
    const auto found = std::find(m_dialogs.rbegin(), m_dialogs.rend(), dialog);
    if (found != m_dialogs.rend())
        m_dialogs.erase(std::next(found).base());
}

bool CModalLoops::EndAll() {
    void* menu = OpenPopupMenu();
    if (menu)
        gtk_menu_shell_deactivate(menu);
    // Innermost first: a dialog opened from another returns to it.
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        wxDialog* dialog = *it;
        if (auto* prompt = dynamic_cast<CPromptDialog*>(dialog))
            prompt->Dismiss();
        else if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
    return menu || !m_dialogs.empty();
}

}  // namespace controls
