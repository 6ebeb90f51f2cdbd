/*
 * Hosts the value editor's model in a text control and carries out the model's requests to show
 * the parameter tip, helper windows and completion list, all created as children of the grid. The
 * constructor builds the model, hands it to the base edit, and from then on the model calls back
 * through the IValueEditWindow methods. Helper windows are never destroyed while they may still be
 * on the call stack. A closed helper's window is hidden and parked in a retired list.
 * m_actionDepth counts running helper actions, and releases or the editor's own destruction are
 * deferred until the outermost action returns.
 */
#include "views/ui/CCSSGridCtrlPropertyValueEdit.h"

#include <wx/app.h>

#include "views/model/TextOffsets.h"
#include "views/model/ValueEditColourList.h"
#include "views/model/ValueEditKeywordList.h"
#include "views/model/ValueEditUnit.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlColor.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlListBox.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlUnit.h"
#include "views/ui/ColourDialogPicker.h"
#include "views/ui/WideText.h"

namespace views {

namespace {

// Pixel height of the completion list, which opens just under the edit and as wide as it.
constexpr int kCompletionHeight = 80;

// The colour dialog, with the host told while it is open.
class CModalPicker : public IColourPicker {
public:
    CModalPicker(IColourPicker& dialog, IValueEditHost& host) : m_dialog(dialog), m_host(host) {}
    std::optional<uint32_t> PickColour(uint32_t current) override {
        m_host.OnModalDialog(true);
        const std::optional<uint32_t> chosen = m_dialog.PickColour(current);
        m_host.OnModalDialog(false);
        return chosen;
    }

private:
    IColourPicker& m_dialog;
    IValueEditHost& m_host;
};

}  // namespace

CCSSGridCtrlPropertyValueEdit::CCSSGridCtrlPropertyValueEdit(
    wxWindow* grid, wxWindowID id, IValueEditHost& host, std::vector<uint32_t> escapeChars,
    std::shared_ptr<const CssPropertyCatalog> catalogue, std::shared_ptr<const CssColorList> colours,
    const std::string& propertyName, EditPart editPart, const wxString& text, const wxPoint& pos,
    const wxSize& size, IColourPicker* picker)
    : m_grid(grid) {
    // With no picker given, the editor owns a toolkit dialog parented on the grid.
    if (!picker) {
        m_ownPicker = std::make_unique<CColourDialogPicker>(grid);
        picker = m_ownPicker.get();
    }
    // The model only ever sees this wrapper, so every dialog it opens is reported to the host.
    m_modalPicker = std::make_unique<CModalPicker>(*picker, host);
    auto model = std::make_unique<CCSSGridCtrlPropertyValueEditModel>(
        host, *this, m_modalPicker.get(), m_clock, std::move(escapeChars), std::move(catalogue),
        std::move(colours), propertyName, editPart);
    // Kept as a raw pointer because Create below moves ownership of the model into the base.
    m_valueModel = model.get();
    m_tip = new CParamTooltipCtrl(grid);
    CCSSEscapeEdit::Create(grid, id, std::move(model), text, pos, size);
    // The timer is built after Create, once the base holds the model it reads the timer from.
    m_completionTimer = std::make_unique<CModelTimer>(m_valueModel->CompletionTimer());
    Bind(wxEVT_KEY_UP, &CCSSGridCtrlPropertyValueEdit::OnKeyUp, this);
    Bind(wxEVT_LEFT_DOWN, &CCSSGridCtrlPropertyValueEdit::OnLeftDown, this);
}

CCSSGridCtrlPropertyValueEdit::~CCSSGridCtrlPropertyValueEdit() {
    // The model hears of the destruction first, then the timer is stopped so it cannot fire into a
    // half-destroyed editor.
    m_valueModel->OnWindowDestroyed();
    m_completionTimer.reset();
    // The model may still call back into this window while it goes.
    ReleaseModel();
    m_valueModel = nullptr;
    // Retired windows may still be unwinding their own handlers, so they are scheduled rather than
    // destroyed at once.
    for (auto& window : m_retiredWindows)
        if (window)
            wxTheApp->ScheduleForDestruction(window.get());
    // Each sibling is destroyed only if the grid has not already destroyed it; the weak references
    // go null when it has.
    if (m_helperWindowRef)
        m_helperWindowRef->Destroy();
    if (m_completionWindow)
        m_completionWindow->Destroy();
    if (m_tip)
        m_tip->Destroy();
}

wxWindow* CCSSGridCtrlPropertyValueEdit::HelperWindow() const {
    return m_helperWindowRef ? m_helperWindowRef.get() : nullptr;
}

bool CCSSGridCtrlPropertyValueEdit::HelperKeyUp(int keyCode) {
    // The raw helper pointer is only used while the weak reference shows its window still exists.
    return m_helperWindowRef && m_helperWindow->OnNavKeyUp(keyCode);
}

std::string CCSSGridCtrlPropertyValueEdit::GetText() const {
    return FromWx(GetValue());
}

size_t CCSSGridCtrlPropertyValueEdit::GetCaret() const {
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    // The selection start is a character position; the model wants a UTF-8 byte offset. For "é1"
    // with the caret at character 1, the offset is 2. A negative start is treated as 0.
    return CharToByteOffset(GetText(), static_cast<size_t>(std::max(0L, from)));
}

void CCSSGridCtrlPropertyValueEdit::SetText(const std::string& text) {
    // SetValue raises the text event, so the change is previewed like a typed one.
    Freeze();
    SetValue(ToWx(text));
    Thaw();
}

void CCSSGridCtrlPropertyValueEdit::SetCaret(size_t offset) {
    // Converts back from bytes to characters, then collapses the selection to that point and
    // scrolls it into view.
    const long position = static_cast<long>(ByteToCharOffset(GetText(), offset));
    SetSelection(position, position);
    ShowPosition(position);
}

void CCSSGridCtrlPropertyValueEdit::TakeFocus() {
    if (HasFocus())
        return;
    // Taking the focus selects the whole text: the caret is put back.
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    SetFocus();
    SetSelection(from, to);
}

int CCSSGridCtrlPropertyValueEdit::TextWidth(const std::string& text) const {
    return GetTextExtent(ToWx(text)).x;
}

int CCSSGridCtrlPropertyValueEdit::TextHeight(const std::string& text) const {
    return GetTextExtent(ToWx(text)).y;
}

void CCSSGridCtrlPropertyValueEdit::ShowTip(const CParamTooltipCtrlModel& tip, ViewPoint at) {
    if (m_tip)
        m_tip->ShowAt(tip, at);
}

void CCSSGridCtrlPropertyValueEdit::HideTip() {
    if (m_tip)
        m_tip->Hide();
}

// Picks the window class from the helper's kind and casts the helper to that kind's model.
void CCSSGridCtrlPropertyValueEdit::HelperCreated(IValueHelper& helper, ViewPoint at) {
    CValueHelperWindow* window = nullptr;
    switch (helper.GetKind()) {
        case IValueHelper::Kind::Colour:
            window = new CCSSGridCtrlPropertyCtrlColor(
                m_grid, static_cast<CCSSGridCtrlPropertyCtrlColorModel&>(helper), *this, at);
            break;
        case IValueHelper::Kind::Keyword:
            window = new CCSSGridCtrlPropertyCtrlListBox(
                m_grid, static_cast<CCSSGridCtrlPropertyCtrlListBoxModel&>(helper), *this, at);
            break;
        case IValueHelper::Kind::Unit:
            window = new CCSSGridCtrlPropertyCtrlUnit(
                m_grid, static_cast<CCSSGridCtrlPropertyCtrlUnitModel&>(helper), *this, at);
            break;
    }
    // The raw pointer gives the helper interface, and the weak reference tells whether the window
    // still exists.
    m_helperWindow = window;
    m_helperWindowRef = window->Window();
    // Font and showing wait until the model's analysis is done.
    CallAfter([this, ref = m_helperWindowRef] { FinishHelperSetup(ref); });
}

void CCSSGridCtrlPropertyValueEdit::FinishHelperSetup(wxWeakRef<wxWindow> window) {
    // Skipped if the window was destroyed or another helper replaced it before this deferred call
    // ran.
    if (!window || window != m_helperWindowRef)
        return;
    window->SetFont(GetFont());
    window->Raise();
    window->Show();
    window->Refresh();
}

void CCSSGridCtrlPropertyValueEdit::HelperChanged(IValueHelper& helper, ViewPoint at) {
    // Moves the window only when it belongs to this helper, so a late call for an earlier helper
    // is ignored.
    if (m_helperWindowRef && m_helperWindow->Helper() == &helper)
        m_helperWindow->Follow(at);
}

void CCSSGridCtrlPropertyValueEdit::HelperDestroyed(IValueHelper& helper) {
    if (!m_helperWindowRef || m_helperWindow->Helper() != &helper)
        return;
    // The window is only detached and hidden here. The call may come from inside its own handler,
    // so PostRelease destroys it later.
    m_helperWindow->Detach();
    m_helperWindowRef->Hide();
    m_retiredWindows.push_back(m_helperWindowRef);
    m_helperWindow = nullptr;
    m_helperWindowRef = nullptr;
    PostRelease();
}

void CCSSGridCtrlPropertyValueEdit::CompletionChanged(const CAutoCompleteListBoxModel& list) {
    if (!m_completionWindow) {
        // The list window is made lazily on the first change, and only for the list the model
        // currently owns.
        CAutoCompleteListBoxModel* model = m_valueModel ? m_valueModel->CompletionList() : nullptr;
        if (!model || model != &list)
            return;
        const wxRect rect(GetPosition().x, GetPosition().y + GetSize().y, GetSize().x, kCompletionHeight);
        m_completionWindow = new CAutoCompleteListBox(m_grid, *model, rect);
        m_completionWindow->SetFont(GetFont());
    }
    // Each change, including the first, makes the window refresh from its model.
    m_completionWindow->Follow();
}

bool CCSSGridCtrlPropertyValueEdit::NavigateHelper(int direction) {
    bool moved = false;
    // Runs as a helper action so a colour dialog opened by moving onto it cannot get the editor
    // destroyed underneath. Without a model, the result is false.
    RunHelperAction([&] { moved = m_valueModel && m_valueModel->NavigateHelper(direction); });
    return moved;
}

void CCSSGridCtrlPropertyValueEdit::RunHelperAction(const std::function<void()>& action) {
    // The weak reference shows whether the action destroyed this editor. If it did, no member may
    // be touched afterwards.
    wxWeakRef<CCSSGridCtrlPropertyValueEdit> self(this);
    ++m_actionDepth;
    action();
    if (!self)
        return;
    // Nested actions leave the deferred work to the outermost one.
    if (--m_actionDepth > 0)
        return;
    // Retirement takes priority: destroying the editor makes the pending release moot.
    if (m_retired) {
        CallAfter([this] { Destroy(); });
    } else if (m_releasePending) {
        m_releasePending = false;
        PostRelease();
    }
}

// Calling this again is harmless. The first call hides the editor and tells the model, and a
// second call does nothing.
void CCSSGridCtrlPropertyValueEdit::Retire() {
    if (m_retired)
        return;
    m_retired = true;
    Hide();
    if (m_valueModel)
        m_valueModel->OnEditorClosed();
    // Inside one of its own handlers, or under the colour dialog: destroyed once back.
    if (m_actionDepth == 0)
        CallAfter([this] { Destroy(); });
}

void CCSSGridCtrlPropertyValueEdit::PostRelease() {
    // A release asked for during an action is remembered and posted when the outermost action
    // ends.
    if (m_actionDepth > 0) {
        m_releasePending = true;
        return;
    }
    CallAfter(&CCSSGridCtrlPropertyValueEdit::ReleaseRetired);
}

void CCSSGridCtrlPropertyValueEdit::ReleaseRetired() {
    // Checked again because an action, such as the colour dialog's own event loop, may have
    // started between posting and running.
    if (m_actionDepth > 0) {
        m_releasePending = true;
        return;
    }
    // The windows go before the model releases the helper models they were built over.
    for (auto& window : m_retiredWindows)
        if (window)
            window->Destroy();
    m_retiredWindows.clear();
    if (m_valueModel)
        m_valueModel->ReleaseRetiredHelpers();
}

void CCSSGridCtrlPropertyValueEdit::OnTextEvent(wxCommandEvent& event) {
    // The model's parse is updated after the event has been fully handled, and skipped once the
    // model is gone.
    CCSSEscapeEdit::OnTextEvent(event);
    CallAfter([this] {
        if (m_valueModel)
            m_valueModel->UpdateParse();
    });
}

void CCSSGridCtrlPropertyValueEdit::OnKeyUp(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Only sideways keys move the caret within the line. Up and Down reach the model through the
    // grid.
    if (key == WXK_LEFT || key == WXK_RIGHT || key == WXK_NUMPAD_LEFT || key == WXK_NUMPAD_RIGHT)
        m_valueModel->OnCaretMoved();
    event.Skip();
}

void CCSSGridCtrlPropertyValueEdit::OnLeftDown(wxMouseEvent& event) {
    // The click is handled by the control first, and the caret is read only after it has moved.
    event.Skip();
    CallAfter([this] {
        if (m_valueModel)
            m_valueModel->OnCaretMoved();
    });
}

}  // namespace views
