/*
 * Builds and runs a message box from a MessageBoxModel, which supplies its text, buttons, icon,
 * colours, timeouts and remembered answers. ExtendedMessageBox is the entry point. A remembered
 * answer is returned without showing anything. On the user-interface thread the box is shown
 * modally. From any other thread it is handed to CUiPrompter and shown modeless. Every way of
 * leaving the box goes through End, which records the result once. The countdown and disabled
 * timers run only between StartTimers and OnEnding, and any user interaction stops the countdown.
 */
#include "controls/ExtendedMessageBox.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "controls/UiPrompter.h"
#include "controls/WorkArea.h"

namespace controls {

namespace {

// The explicit length lets the conversion work without relying on a terminating null.
wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// The style always has a caption, a system menu and a close box, and never a resize border; the
// topmost and system-modal bits both map to staying on top.
long DialogStyle(unsigned style) {
    long flags = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (style & (kMbTopmost | kMbSystemModal))
        flags |= wxSTAY_ON_TOP;
    return flags;
}

// A named icon in the params takes priority over the style's icon bits; an unrecognised icon value
// gives an empty id, and Build then shows no icon.
wxArtID IconOf(const MessageBoxModel& model) {
    if (!model.Params().iconName.empty())
        return Wx(model.Params().iconName);
    switch (model.Style() & kMbIconMask) {
        case kMbIconError:
            return wxART_ERROR;
        case kMbIconQuestion:
            return wxART_QUESTION;
        case kMbIconWarning:
            return wxART_WARNING;
        case kMbIconInformation:
            return wxART_INFORMATION;
        default:
            return wxArtID();
    }
}

// A window hidden or waiting to be deleted cannot own a box: the box would go with it.
bool CanOwn(wxWindow* window) {
    return window && window->IsShown() && !window->IsBeingDeleted() && !wxPendingDelete.Member(window);
}

// A hidden owner does not count; the active window stands in for it.
wxWindow* ChooseOwner(wxWindow* owner) {
    if (owner && CanOwn(wxGetTopLevelParent(owner)))
        return wxGetTopLevelParent(owner);
    wxWindow* active = wxGetActiveWindow();
    wxWindow* top = active ? wxGetTopLevelParent(active) : nullptr;
    return CanOwn(top) ? top : nullptr;
}

}  // namespace

// Takes red from the low byte, green from the next and blue from the third; the top byte is
// ignored. For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
wxColour ColorRefToWx(uint32_t color) {
    return wxColour(static_cast<unsigned char>(color & 0xFF), static_cast<unsigned char>((color >> 8) & 0xFF),
                    static_cast<unsigned char>((color >> 16) & 0xFF));
}

CExtendedMessageDialog::CExtendedMessageDialog(wxWindow* owner, const MessageBoxModel& model)
    : CPromptDialog(owner, wxID_ANY, Wx(model.Title()), wxDefaultPosition, wxDefaultSize,
                    DialogStyle(model.Style())),
      m_model(model) {
    // Build runs before the handlers are bound, so creating the controls cannot trigger them.
    Build();
    Bind(wxEVT_BUTTON, &CExtendedMessageDialog::OnButton, this);
    // Ticking the checkbox counts as interaction and cancels the automatic press.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { StopCountdown(); });
    Bind(wxEVT_CHAR_HOOK, &CExtendedMessageDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CExtendedMessageDialog::OnClose, this);
    m_countdown.Bind(wxEVT_TIMER, &CExtendedMessageDialog::OnCountdown, this);
    m_disabledTimer.Bind(wxEVT_TIMER, &CExtendedMessageDialog::OnDisabledTick, this);
}

void CExtendedMessageDialog::Build() {
    const MESSAGE_BOX_PARAMS& params = m_model.Params();
    // A background colour of -1 means none was set; setting any other colour also switches to the
    // two-tone layout.
    const bool twoTone =
        (params.options & MESSAGE_BOX_PARAMS::kOptionTwoTone) || params.backgroundColor != -1;
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* message = new wxPanel(this);
    // The message panel uses the explicit colour if there is one, otherwise the window colour in
    // two-tone, otherwise the dialog's own button-face colour.
    message->SetBackgroundColour(params.backgroundColor != -1
                                     ? ColorRefToWx(static_cast<uint32_t>(params.backgroundColor))
                                 : twoTone ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)
                                           : GetBackgroundColour());
    message->Bind(wxEVT_LEFT_DOWN, &CExtendedMessageDialog::OnClick, this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const int margin = FromDIP(twoTone ? 20 : 12);
    int iconWidth = 0;
    const wxArtID icon = IconOf(m_model);
    if (!icon.empty()) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX);
        if (bitmap.IsOk()) {
            iconWidth = bitmap.GetWidth();
            row->Add(new wxStaticBitmap(message, wxID_ANY, bitmap), 0, wxALIGN_TOP | wxRIGHT, FromDIP(16));
        }
    }
    auto* text = new wxStaticText(message, wxID_ANY, Wx(m_model.Text()));
    if (params.textColor != -1)
        text->SetForegroundColour(ColorRefToWx(static_cast<uint32_t>(params.textColor)));
    text->Bind(wxEVT_LEFT_DOWN, &CExtendedMessageDialog::OnClick, this);
    // GetFromWindow returns a negative index when the parent lies on no display, so display 0 is
    // used then.
    const int displayIndex = GetParent() ? wxDisplay::GetFromWindow(GetParent()) : 0;
    const int screenWidth =
        wxDisplay(static_cast<unsigned>(displayIndex < 0 ? 0 : displayIndex)).GetClientArea().width;
    // The icon's width is passed in so the wrap can leave room for it beside the text.
    text->Wrap(m_model.WrapWidth(screenWidth, iconWidth));
    row->Add(text, 1, wxALIGN_CENTER_VERTICAL);
    auto* messageSizer = new wxBoxSizer(wxVERTICAL);
    messageSizer->Add(row, 1, wxEXPAND | wxALL, margin);
    message->SetSizer(messageSizer);
    top->Add(message, 1, wxEXPAND);

    // The button row: in the model's order, 6 pixels apart, centred or at the right.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const wxSize minimum = ConvertDialogToPixels(wxSize(twoTone ? 44 : 38, twoTone ? 13 : 12));
    // When there is a timeout, each button gets 13 dialog units of extra width, so the countdown
    // number fits without the row changing size.
    const int countRoom = m_model.TimeoutSeconds() > 0 ? ConvertDialogToPixels(wxSize(13, 0)).x : 0;
    for (const MessageBoxModel::Button& spec : m_model.Buttons()) {
        auto* button = new wxButton(this, spec.id, Wx(spec.caption));
        wxSize size = button->GetBestSize();
        size.x = std::max(size.x, minimum.x) + countRoom;
        size.y = std::max(size.y, minimum.y);
        button->SetMinSize(size);
        // Adding the spacer only before the second and later buttons puts gaps between buttons and
        // never at the ends.
        if (!buttons->IsEmpty())
            buttons->AddSpacer(FromDIP(6));
        buttons->Add(button);
        m_buttons.push_back(button);
    }
    const bool right = params.options & MESSAGE_BOX_PARAMS::kOptionRightAlign;
    top->Add(buttons, 0, (right ? wxALIGN_RIGHT : wxALIGN_CENTER_HORIZONTAL) | wxALL, FromDIP(12));
    if (m_model.CheckBoxBit()) {
        m_checkBox = new wxCheckBox(this, wxID_ANY, Wx(m_model.CheckBoxCaption()));
        top->Add(m_checkBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    }
    SetSizerAndFit(top);
    Bind(wxEVT_LEFT_DOWN, &CExtendedMessageDialog::OnClick, this);

    // The default button is focused so Enter presses it.
    wxButton* defaultButton = GetBoxButton(m_model.DefaultId());
    defaultButton->SetDefault();
    defaultButton->SetFocus();

    // At this point the disabled timer has not started, so the close box depends only on
    // CloseAllowed; StartTimers re-checks it after disabling the buttons.
    UpdateCloseBox();

    // Coordinates of exactly 0,0 mean no position was given, so the box is centred instead.
    if (params.x != 0 || params.y != 0)
        Move(params.x, params.y);
    else
        PlaceCentred(*this);
}

wxButton* CExtendedMessageDialog::GetBoxButton(int id) const {
    for (wxButton* button : m_buttons)
        if (button->GetId() == id)
            return button;
    return nullptr;
}

void CExtendedMessageDialog::StartTimers() {
    if (!(m_model.Style() & kMbNoSound))
        wxBell();
    if (m_model.TimeoutSeconds() > 0) {
        // The first number shows at once; the default button is pressed when it reaches 0.
        m_countLeft = m_model.TimeoutSeconds();
        GetBoxButton(m_model.DefaultId())
            ->SetLabel(
                Wx(MessageBoxModel::CountdownCaption(m_model.CaptionOf(m_model.DefaultId()), m_countLeft)));
        m_countdown.Start(1000);
    }
    if (m_model.DisabledSeconds() > 0) {
        m_disabledLeft = m_model.DisabledSeconds();
        // Only buttons with ids 1 to 26 are disabled; buttons with any other id stay usable during
        // the wait.
        for (wxButton* button : m_buttons)
            if (button->GetId() >= 1 && button->GetId() <= 26)
                button->Disable();
        SetTitle(Wx(m_model.DisabledTitle(m_disabledLeft)));
        m_disabledTimer.Start(1000);
        UpdateCloseBox();
    }
}

void CExtendedMessageDialog::UpdateCloseBox() {
    EnableCloseButton(m_model.CloseAllowed() && !m_disabledTimer.IsRunning());
}

int CExtendedMessageDialog::RunModal() {
    // The timers start here rather than in Build, so the time spent constructing the box does not
    // count against the timeout.
    StartTimers();
    if (m_model.Style() & kMbSetForeground)
        CallAfter([this] { Raise(); });
    return ShowModal();
}

void CExtendedMessageDialog::OnEnding() {
    // Stopping both timers here prevents a tick from firing after the box has ended.
    m_countdown.Stop();
    m_disabledTimer.Stop();
}

void CExtendedMessageDialog::StopCountdown() {
    if (!m_countdown.IsRunning())
        return;
    m_countdown.Stop();
    GetBoxButton(m_model.DefaultId())->SetLabel(Wx(m_model.CaptionOf(m_model.DefaultId())));
}

void CExtendedMessageDialog::End(int result) {
    // The guard makes ending happen once: a timeout press and a click handled in the same loop
    // turn both reach End, but only the first is remembered and finished.
    if (HasEnded())
        return;
    m_model.Remember(result);
    Finish(result);
}

void CExtendedMessageDialog::Press(int id, bool byTimeout) {
    // The report and help buttons run their callbacks and leave the box open.
    if (id == kIdReport) {
        if (m_model.Params().reportCallback)
            m_model.Params().reportCallback(m_model.Text(), m_model.Params().reportUserData);
        return;
    }
    if (id == kIdHelp) {
        if (m_model.Params().helpHandler)
            m_model.Params().helpHandler(m_model.Params().helpContext);
        return;
    }
    // The model decides the result from the button id, the checkbox state and whether the timeout
    // pressed it; a nullopt result leaves the box open.
    const std::optional<int> result =
        m_model.PressResult(id, m_checkBox && m_checkBox->IsChecked(), byTimeout);
    if (result)
        End(*result);
}

void CExtendedMessageDialog::RequestCancel() {
    // Cancelling is ignored while the buttons are still disabled, and the model's CancelResult can
    // also refuse it.
    if (m_disabledTimer.IsRunning())
        return;
    if (const std::optional<int> result = m_model.CancelResult())
        End(*result);
}

void CExtendedMessageDialog::OnButton(wxCommandEvent& event) {
    StopCountdown();
    // Button events from controls other than the box's own buttons are passed on unhandled.
    if (!GetBoxButton(event.GetId())) {
        event.Skip();
        return;
    }
    Press(event.GetId(), false);
}

void CExtendedMessageDialog::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Escape is consumed without Skip, so the dialog's default escape handling never runs and only
    // RequestCancel decides.
    if (key == WXK_ESCAPE) {
        StopCountdown();
        RequestCancel();
        return;
    }
    // Only Control on its own triggers the copy; Ctrl+Shift+C, for example, falls through to Skip.
    if ((key == 'C' || key == 'c') && event.GetModifiers() == wxMOD_CONTROL) {
        if (wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject(Wx(m_model.CopyText())));
            wxTheClipboard->Close();
        }
        return;
    }
    event.Skip();
}

void CExtendedMessageDialog::OnClose(wxCloseEvent& event) {
    StopCountdown();
    // Once the box has ended, the close is allowed to proceed; before that it is vetoed where
    // possible and sent through the cancel path.
    if (HasEnded()) {
        event.Skip();
        return;
    }
    if (event.CanVeto())
        event.Veto();
    RequestCancel();
}

void CExtendedMessageDialog::OnClick(wxMouseEvent& event) {
    StopCountdown();
    // Skip lets the click continue to other handlers after the countdown stops.
    event.Skip();
}

void CExtendedMessageDialog::OnCountdown(wxTimerEvent&) {
    // For a 3-second timeout, StartTimers shows 3, the ticks show 2 and then 1, and the third tick
    // presses the default button with byTimeout set.
    if (--m_countLeft > 0) {
        GetBoxButton(m_model.DefaultId())
            ->SetLabel(
                Wx(MessageBoxModel::CountdownCaption(m_model.CaptionOf(m_model.DefaultId()), m_countLeft)));
        return;
    }
    m_countdown.Stop();
    GetBoxButton(m_model.DefaultId())->SetLabel(Wx(m_model.CaptionOf(m_model.DefaultId())));
    Press(m_model.DefaultId(), true);
}

void CExtendedMessageDialog::OnDisabledTick(wxTimerEvent&) {
    if (--m_disabledLeft > 0) {
        SetTitle(Wx(m_model.DisabledTitle(m_disabledLeft)));
        return;
    }
    m_disabledTimer.Stop();
    // Every button is enabled here, including any that were never disabled.
    for (wxButton* button : m_buttons)
        button->Enable();
    UpdateCloseBox();
    SetTitle(Wx(m_model.Title()));
}

int ExtendedMessageBox(const MESSAGE_BOX_PARAMS* params, wxWindow* owner, const std::string& text,
                       const char* caption, unsigned style) {
    const MessageBoxModel model(params, text, caption, style);
    // A remembered answer is returned without creating any UI, even when no wxApp exists.
    if (const std::optional<int> remembered = model.RememberedAnswer())
        return *remembered;
    if (!wxTheApp)
        return -1;
    if (wxIsMainThread()) {
        if (CUiPrompter::Shared().IsCancelled())
            return -1;
        // With no usable owner, ChooseOwner returns null and the box has no parent.
        auto* box = new CExtendedMessageDialog(ChooseOwner(owner), model);
        const int result = box->RunModal();
        // Destroy is called after ShowModal returns, so the box outlives its own modal loop.
        box->Destroy();
        return result;
    }
    // The owner belongs to the user-interface thread; a worker's box stands on its own.
    return CUiPrompter::Shared().Ask(
        [model](CUiPrompter::Done done) -> std::function<void()> {
            // The model is captured by copy, so the box does not depend on the calling worker's
            // stack; the returned function lets the prompter dismiss the box.
            auto* box = new CExtendedMessageDialog(nullptr, model);
            box->ShowModeless(std::move(done));
            return [box] { box->Dismiss(); };
        },
        -1);
}

}  // namespace controls
