// The program's message box: the system box's styles and answers plus custom captions, extra
// buttons, a count-down that presses the default button, a time before the buttons can be used,
// a "don't ask again" check box whose answer is remembered, two-tone colours and Ctrl+C copying
// of the whole box as text. The logic is MessageBoxModel's; this is its window.
#pragma once

#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/PromptDialog.h"
#include "controls/model/MessageBoxModel.h"

class wxButton;
class wxCheckBox;
class wxStaticText;

namespace controls {

class CExtendedMessageDialog : public CPromptDialog {
public:
    CExtendedMessageDialog(wxWindow* owner, const MessageBoxModel& model);

    // Shows the box modally and returns its result.
    int RunModal();
    const MessageBoxModel& Model() const { return m_model; }
    wxButton* GetBoxButton(int id) const;
    wxCheckBox* GetCheckBox() const { return m_checkBox; }
    // The text of the box, as Ctrl+C copies it.
    std::string GetCopyText() const { return m_model.CopyText(); }

private:
    void Build();
    void StartTimers();
    void StopCountdown();
    // The desktop's close box: there while Esc and Close can end the box and no disabled time
    // runs.
    void UpdateCloseBox();
    void Press(int id, bool byTimeout);
    void RequestCancel();
    void End(int result);
    void OnShowing() override { StartTimers(); }
    void OnEnding() override;
    int DismissCode() const override { return kIdCancel; }

    void OnButton(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnCountdown(wxTimerEvent& event);
    void OnDisabledTick(wxTimerEvent& event);

    MessageBoxModel m_model;
    std::vector<wxButton*> m_buttons;
    wxCheckBox* m_checkBox = nullptr;
    wxTimer m_countdown;
    wxTimer m_disabledTimer;
    int m_countLeft = 0;
    int m_disabledLeft = 0;
};

// Shows a box and returns the pressed button's id, ORed with the check box's bit when it was
// ticked and with kMbTimeout when the count-down pressed it; a remembered answer without showing
// anything; -1 when the box cannot be shown (no application, or prompts are cancelled because
// the program quits). From the user-interface thread the box is modal; from any other thread it
// is shown on the user-interface thread while the calling thread waits. params may be null,
// caption null means "Error"; texts are UTF-8.
int ExtendedMessageBox(const MESSAGE_BOX_PARAMS* params, wxWindow* owner, const std::string& text,
                       const char* caption, unsigned style);

// The toolkit colour of a 0x00BBGGRR number.
wxColour ColorRefToWx(uint32_t color);

}  // namespace controls
