/*
 * The property grid window. It paints a CCSSGridModel's rows with a CGridPainter over a
 * CGridLayout, and turns keys, mouse clicks, scrolling and the wheel into model calls. The model
 * reports its changes through the nested Host, which marks the layout dirty. EnsureLayout then
 * rebuilds the layout lazily before any paint, hit test or scroll, and the rest of a long sheet is
 * laid out in slices from the event loop. After each model change, SyncEditor closes, opens or
 * moves the one in-place editor so it matches the model's edit row. The editors call back through
 * OnEditEscaped and OnEditTextChanged.
 */
#include "views/ui/CCSSGridCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/weakref.h>

#include <algorithm>
#include <string>

#include "css/CCSSParser.h"
#include "views/ui/CCSSEscapeEdit.h"
#include "views/ui/CCSSGridCtrlPropertyValueEdit.h"
#include "views/ui/WideText.h"

namespace views {

namespace {

constexpr wxWindowID kEditId = 3;
// Each wheel event moves three scroll positions in its direction, however large its rotation.
constexpr int kWheelRows = 3;
// Rows the layout counts between two events.
constexpr size_t kLayoutSliceRows = 16384;

wxRect ToWx(const GridRect& r) {
    // GridRect's edges are turned into the toolkit's position and size.
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

GridKey KeyOf(int code) {
    switch (code) {
        case WXK_LEFT:
            return GridKey::Left;
        case WXK_RIGHT:
            return GridKey::Right;
        case WXK_UP:
            return GridKey::Up;
        case WXK_DOWN:
            return GridKey::Down;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            return GridKey::PageUp;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            return GridKey::PageDown;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            return GridKey::Delete;
        case WXK_INSERT:
        case WXK_NUMPAD_INSERT:
            return GridKey::Insert;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return GridKey::Enter;
        case WXK_ESCAPE:
            return GridKey::Escape;
        // Key-down codes for letters are upper case, so 'C' stands for both cases. The modifiers
        // are checked by the key table.
        case 'C':
            return GridKey::C;
        case 'V':
            return GridKey::V;
        case 'X':
            return GridKey::X;
        case 'Z':
            return GridKey::Z;
        default:
            return GridKey::Other;
    }
}

unsigned ModifiersOf(const wxKeyEvent& event) {
    // The flags are ORed together; Ctrl+Shift, for example, gives kCtrl | kShift.
    return (event.ControlDown() ? kCtrl : kNoModifier) | (event.ShiftDown() ? kShift : kNoModifier) |
           (event.AltDown() ? kAlt : kNoModifier);
}

}  // namespace

CCSSGridCtrl::CCSSGridCtrl(wxWindow* parent, wxWindowID id, IGridPreview* preview)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxWANTS_CHARS | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE) {
    m_theme.Create();
    // The paint background style is required by the wxAutoBufferedPaintDC used in OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The model keeps pointers to the host, clipboard and clock members. The destructor therefore
    // resets the model explicitly before those members go.
    m_model = std::make_unique<CCSSGridModel>(&m_host, &m_clipboard, preview, &m_clock);
    // The timer runs the model's preview timer, so it can only be made once the model exists.
    m_sendCurrentTimer = std::make_unique<CModelTimer>(m_model->Edit().PreviewTimer());
    // SetFont runs while m_painter is still null. It computes m_boldFont and the row height but
    // does not build a painter; the next line builds the first one.
    SetFont(m_theme.textFont);
    m_painter = std::make_unique<CGridPainter>(m_theme, m_theme.textFont, m_boldFont);
    Bind(wxEVT_PAINT, &CCSSGridCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CCSSGridCtrl::OnSize, this);
    for (const auto& type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                             wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                             wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &CCSSGridCtrl::OnScroll, this);
    Bind(wxEVT_MOUSEWHEEL, &CCSSGridCtrl::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &CCSSGridCtrl::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CCSSGridCtrl::OnChar, this);
    Bind(wxEVT_LEFT_DOWN, &CCSSGridCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CCSSGridCtrl::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CCSSGridCtrl::OnLeftDouble, this);
    Bind(wxEVT_RIGHT_DOWN, &CCSSGridCtrl::OnRightDown, this);
    Bind(wxEVT_MOTION, &CCSSGridCtrl::OnMotion, this);
    // A lost capture ends any column drag, because no button-up will arrive.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_columnDrag = false; });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
}

CCSSGridCtrl::~CCSSGridCtrl() {
    // The timer goes first so it cannot fire into a model that is being torn down.
    m_sendCurrentTimer.reset();
    // The editors call back into this window while they go.
    m_editor = nullptr;
    m_valueEditor = nullptr;
    DestroyChildren();
    // The model is freed only after the children that may still reach it are gone.
    m_model.reset();
}

bool CCSSGridCtrl::SetFont(const wxFont& font) {
    if (!wxWindow::SetFont(font))
        return false;
    m_boldFont = font.Bold();
    wxClientDC dc(this);
    dc.SetFont(font);
    // The row height is the font's text height plus 4 pixels; a 15-pixel text gives 19-pixel rows.
    m_layout.SetRowHeight(dc.GetTextExtent("X").GetHeight() + 4);
    // The painter is rebuilt only after the constructor has made the first one, so it picks up the
    // new fonts.
    if (m_painter)
        m_painter = std::make_unique<CGridPainter>(m_theme, GetFont(), m_boldFont);
    Changed();
    return true;
}

const CGridLayout& CCSSGridCtrl::GetLayout() {
    EnsureLayout();
    return m_layout;
}

// ---- the model's side effects ----

void CCSSGridCtrl::Host::Invalidate() {
    m_grid.Changed();
}

void CCSSGridCtrl::Host::Layout() {
    m_grid.Changed();
}

void CCSSGridCtrl::Host::LayoutRow(const CCSSGridCtrlPropertyBase* row) {
    // A full relayout is already pending, so measuring this single row would be wasted work.
    if (m_grid.m_layoutDirty) {
        m_grid.Changed();
        return;
    }
    m_grid.m_layout.Changed(row);
    m_grid.UpdateScrollbar();
    m_grid.ScheduleLayoutSlice();
    m_grid.Redraw();
}

void CCSSGridCtrl::Host::PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) {
    // The row is deleted later from the event loop, outside the model call that asked for it. The
    // editor is then synced to the row's absence.
    m_grid.CallAfter([this, row] {
        m_grid.m_model->OnDelayedDelete(row);
        m_grid.SyncEditor();
    });
}

void CCSSGridCtrl::Changed() {
    m_layoutDirty = true;
    Redraw();
}

void CCSSGridCtrl::Redraw() {
    Refresh();
    // Changes made from outside the window's own handlers (the Editor page's commands) reach the
    // editor from the event loop.
    if (!m_syncPending) {
        m_syncPending = true;
        CallAfter([this] {
            m_syncPending = false;
            SyncEditor();
        });
    }
}

void CCSSGridCtrl::EnsureLayout() {
    if (!m_layoutDirty)
        return;
    // The flag is cleared first, so Host calls made during the update can mark the layout dirty
    // again.
    m_layoutDirty = false;
    const wxSize client = GetClientSize();
    m_layout.SetClientSize(client.GetWidth(), client.GetHeight());
    m_layout.Update(m_model->Tree().Rows());
    UpdateScrollbar();
    ScheduleLayoutSlice();
}

void CCSSGridCtrl::ScheduleLayoutSlice() {
    // At most one slice is queued at a time, and none once the layout covers every row.
    if (m_layoutSlicePending || m_layout.IsComplete())
        return;
    m_layoutSlicePending = true;
    CallAfter([this] {
        m_layoutSlicePending = false;
        // If something marked the layout dirty while the slice waited, the whole layout is rebuilt
        // instead. That rebuild schedules its own slices.
        if (m_layoutDirty) {
            EnsureLayout();
            return;
        }
        m_layout.Continue(kLayoutSliceRows);
        UpdateScrollbar();
        // Each slice queues the next until IsComplete, so the layout advances one slice per
        // event-loop turn.
        ScheduleLayoutSlice();
    });
}

void CCSSGridCtrl::UpdateScrollbar() {
    const int total = m_layout.ScrollTotal();
    // The shown position is clamped to total minus page. With a total of 100 and a page of 30,
    // position 90 shows as 70; a total below the page shows as 0.
    SetScrollbar(wxVERTICAL, std::min(m_layout.ScrollPos(), std::max(0, total - m_layout.ScrollPage())),
                 m_layout.ScrollPage(), total);
}

void CCSSGridCtrl::ScrollToRow(int position) {
    EnsureLayout();
    m_layout.ScrollTo(position);
    UpdateScrollbar();
    // The editor moves with its row, or is hidden when the row has no room.
    PlaceEditor();
    Refresh();
}

void CCSSGridCtrl::ScrollSelectionIntoView() {
    EnsureLayout();
    if (const Row* row = m_model->Edit().Selected()) {
        m_layout.EnsureVisible(row);
        UpdateScrollbar();
    }
    Refresh();
}

// ---- painting and size ----

void CCSSGridCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    EnsureLayout();
    m_painter->Paint(dc, *m_model, m_layout, GetClientSize(), m_cuts);
}

void CCSSGridCtrl::OnSize(wxSizeEvent& event) {
    m_layoutDirty = true;
    EnsureLayout();
    PlaceEditor();
    Refresh();
    event.Skip();
}

void CCSSGridCtrl::OnScroll(wxScrollWinEvent& event) {
    // Horizontal scroll events are dropped without being skipped.
    if (event.GetOrientation() != wxVERTICAL)
        return;
    SetTip(wxString());
    // Any edit ends and its text is kept before the rows move.
    EndEdit(true);
    EnsureLayout();
    int pos = m_layout.ScrollPos();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLLWIN_TOP)
        pos = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        pos = m_layout.ScrollTotal();
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        --pos;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        ++pos;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        pos -= m_layout.ScrollPage();
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        pos += m_layout.ScrollPage();
    else
        pos = event.GetPosition();
    // Thumb tracking and thumb release take the event's own position.
    ScrollToRow(pos);
}

void CCSSGridCtrl::OnWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0)
        return;
    SetTip(wxString());
    EndEdit(true);
    EnsureLayout();
    // A positive rotation scrolls toward the top.
    ScrollToRow(m_layout.ScrollPos() + (event.GetWheelRotation() > 0 ? -kWheelRows : kWheelRows));
}

// ---- keys ----

void CCSSGridCtrl::OnKeyDown(wxKeyEvent& event) {
    // The key table chooses the action from the key, the modifiers and whether a row is selected.
    const CGridKeyTable::GridState state{m_model->Edit().Selected() != nullptr};
    const GridAction action = CGridKeyTable::ForGrid(KeyOf(event.GetKeyCode()), ModifiersOf(event), state);
    if (action == GridAction::None) {
        // Skipping lets the toolkit go on to produce the char event that OnChar handles.
        event.Skip();
        return;
    }
    RunGridAction(action);
    SyncEditor();
}

void CCSSGridCtrl::RunGridAction(GridAction action) {
    CCSSGridModel& model = *m_model;
    using Shortcut = CCSSGridModel::Shortcut;
    switch (action) {
        case GridAction::None:
            break;
        case GridAction::Collapse:
        case GridAction::Expand:
            model.ExpandSelected(action == GridAction::Expand);
            break;
        case GridAction::NarrowNameColumn:
        case GridAction::WidenNameColumn:
            EnsureLayout();
            m_layout.TrackHeader(action == GridAction::NarrowNameColumn ? -CGridLayout::kNameColumnStep
                                                                        : CGridLayout::kNameColumnStep);
            Refresh();
            break;
        case GridAction::SelectPrevious:
        case GridAction::SelectNext:
            if (!model.Edit().Selected())
                SetTip(wxString());
            model.MoveSelection(action == GridAction::SelectNext);
            ScrollSelectionIntoView();
            break;
        case GridAction::SelectPageUp:
        case GridAction::SelectPageDown:
            EnsureLayout();
            // PageFrom may find no row, and then the selection stays where it was.
            if (Row* row = m_layout.PageFrom(model.Edit().Selected(), action == GridAction::SelectPageDown))
                model.SetCurSel(row);
            ScrollSelectionIntoView();
            break;
        case GridAction::MoveRowUp:
        case GridAction::MoveRowDown:
            model.MoveRow(model.Edit().Selected(), action == GridAction::MoveRowDown);
            ScrollSelectionIntoView();
            break;
        case GridAction::DeleteSelected:
            model.DeleteSelected();
            ScrollSelectionIntoView();
            break;
        case GridAction::Insert:
            model.OnShortcut(Shortcut::Insert);
            break;
        case GridAction::Copy:
            model.OnShortcut(Shortcut::Copy);
            break;
        case GridAction::Cut:
            model.OnShortcut(Shortcut::Cut);
            break;
        case GridAction::Paste:
            model.OnShortcut(Shortcut::Paste);
            break;
        case GridAction::Undo:
            model.OnShortcut(Shortcut::Undo);
            break;
        case GridAction::Redo:
            model.OnShortcut(Shortcut::Redo);
            break;
    }
}

void CCSSGridCtrl::OnChar(wxKeyEvent& event) {
    const uint32_t ch = CharOfEvent(event);
    // A character the grid does not take is skipped on to the toolkit.
    if (!CGridKeyTable::GridTakesChar(ch, ModifiersOf(event), {m_model->Edit().Selected() != nullptr})) {
        event.Skip();
        return;
    }
    // The model may start an edit on this character. handOver tells whether the character must
    // then be typed into the new editor.
    const bool handOver = m_model->OnChar(static_cast<int>(ch));
    SyncEditor();
    if (!m_editor)
        return;
    // The caret and the view go to the end of the text that the new editor was opened with.
    m_editor->SetInsertionPointEnd();
    m_editor->ShowPosition(m_editor->GetLastPosition());
    // Typed into the editor as if there: an escape character ends the edit.
    if (handOver)
        static_cast<CCSSEscapeEdit*>(m_editor)->TypeChar(ch);
    else if (m_valueEditor)
        m_valueEditor->Model().OnCaretMoved();
}

bool CCSSGridCtrl::EditorIsCurrent() {
    // True only while the editor belongs to the row the model is editing now.
    if (m_editor && m_editorRow && m_model->Edit().EditRow() == m_editorRow)
        return true;
    // The model ended or replaced the edit (a rebuild, the Editor page's command).
    SyncEditor();
    return false;
}

void CCSSGridCtrl::OnEditorKeyDown(wxKeyEvent& event) {
    if (!EditorIsCurrent())
        return;
    CGridKeyTable::EditorState state;
    state.valueEditor = m_valueEditor != nullptr;
    state.rowEnabled = CCSSGridModel::IsRowEnabled(m_editorRow);
    state.multiLineComment = m_model->Edit().IsMultiLineComment();
    state.newRow = m_model->IsNewRowEdit();
    const GridEditorAction action =
        CGridKeyTable::ForEditor(KeyOf(event.GetKeyCode()), ModifiersOf(event), state);
    switch (action) {
        case GridEditorAction::Pass:
            event.Skip();
            break;
        case GridEditorAction::InsertLineBreak:
            // A bare LF is written here; OnEditTextChanged turns it into CR LF for the model.
            m_editor->WriteText("\n");
            break;
        case GridEditorAction::EndEdit:
        case GridEditorAction::CancelEdit:
            EndEdit(action == GridEditorAction::EndEdit);
            break;
        case GridEditorAction::AcceptValue:
            AcceptValue();
            break;
        case GridEditorAction::HelperUp:
        case GridEditorAction::HelperDown:
            // When the helper cannot move, the arrow key goes on to the editor itself.
            if (!m_valueEditor->NavigateHelper(action == GridEditorAction::HelperUp ? -1 : 1))
                event.Skip();
            break;
    }
}

void CCSSGridCtrl::AcceptValue() {
    // Pending typing is applied first, so the visibility checks below see the current text's
    // completion and helper windows.
    m_valueEditor->CatchUpTyping();
    // What shows once the typing is caught up.
    CGridKeyTable::ValueEnter enter;
    enter.completionShown = m_valueEditor->CompletionWindow() && m_valueEditor->CompletionWindow()->IsShown();
    enter.helperShown = m_valueEditor->HelperWindow() && m_valueEditor->HelperWindow()->IsShown();
    if (enter.AcceptsHelper())
        m_valueEditor->AcceptHelper();
    if (enter.EndsEdit(m_valueEditor->NextWord(true)))
        EndEdit(true);
}

// ---- the in-place editor ----

void CCSSGridCtrl::EndEdit(bool takeData) {
    if (!m_model->Edit().EditRow())
        return;
    // The focus check is made before the editor closes, because the closing editor cannot keep the
    // focus.
    const bool hadFocus = m_editor && wxWindow::FindFocus() == m_editor;
    m_model->EndEditItem(takeData);
    SyncEditor();
    if (hadFocus)
        SetFocus();
}

void CCSSGridCtrl::OnEditEscaped(uint32_t character) {
    // ':' after a name takes the completion list's choice first.
    if (character == ':' && m_valueEditor && EditorIsCurrent() &&
        m_editorPart == CCSSGridCtrlPropertyValue::kName) {
        m_valueEditor->CatchUpTyping();
        m_valueEditor->AcceptHelper();
    }
    m_model->OnEditEscaped(static_cast<int>(character));
    // The model may have ended the edit or moved it to another row or part. SyncEditor sorts that
    // out, and the grid takes the focus once no edit remains.
    const bool ended = !m_model->Edit().EditRow();
    SyncEditor();
    if (ended)
        SetFocus();
}

void CCSSGridCtrl::OnEditTextChanged(const CCSSEscapeEditModel& editor, const std::string& text) {
    // An editor being closed may still change its text.
    if (!m_editor || &m_editor->EscapeModel() != &editor)
        return;
    if (!m_editorMultiLine) {
        m_model->Edit().SetText(text);
        return;
    }
    // Each LF is preceded by a CR, so "a\nb" becomes "a\r\nb", the reverse of OpenEditor's
    // replacement.
    std::string lines;
    lines.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    m_model->Edit().SetText(lines);
}

ViewRect CCSSGridCtrl::EditedRowRect() const {
    const Row* row = m_model->Edit().EditRow();
    if (!row)
        return {};
    const GridRect r = m_layout.RowRect(row);
    return {r.left, r.top, r.right, r.bottom};
}

std::shared_ptr<const SortedDocumentColours> CCSSGridCtrl::DocumentColours(
    std::shared_ptr<const CssColorList> table) const {
    return m_model->Tree().SortedColours(std::move(table));
}

void CCSSGridCtrl::SyncEditor() {
    Row* row = m_model->Edit().EditRow();
    const CCSSParser* document = m_model->GetDocument();
    const GridEditorChoice choice =
        GridEditorChoice::For(row, m_model->Edit().IsMultiLineComment(), document && document->catalog);
    if (m_editor && (row != m_editorRow || choice.part != m_editorPart))
        CloseEditor();
    if (row && !m_editor)
        OpenEditor(row, choice);
    else
        PlaceEditor();
    // A new selection is scrolled into view once per change, and m_lastSelection remembers which
    // selection that was.
    if (m_model->Edit().Selected() != m_lastSelection) {
        m_lastSelection = m_model->Edit().Selected();
        ScrollSelectionIntoView();
    }
}

void CCSSGridCtrl::OpenEditor(Row* row, const GridEditorChoice& choice) {
    EnsureLayout();
    // The row is made visible first, so the editor rect computed below lies within the client
    // area.
    m_layout.EnsureVisible(row);
    UpdateScrollbar();
    std::vector<uint32_t> escapes;
    for (int ch : row->GetEscapeChars())
        escapes.push_back(static_cast<uint32_t>(ch));
    wxString text = ToWx(m_model->Edit().Text());
    // Comments keep CR LF line breaks; the toolkit's text control breaks lines with LF.
    const bool multiLine = choice.multiLine;
    if (multiLine)
        text.Replace("\r\n", "\n");
    // These fields are set before the editor exists, because its creation can already call back
    // through EditorIsCurrent.
    m_editorRow = row;
    m_editorPart = choice.part;
    m_editorMultiLine = multiLine;
    const GridRect rect = m_layout.EditorRect(row, m_editorPart, multiLine);
    if (choice.editor == GridEditorChoice::Editor::Value) {
        const CCSSParser* document = m_model->GetDocument();
        const auto part = m_editorPart == CCSSGridCtrlPropertyValue::kName
                              ? CCSSGridCtrlPropertyValueEdit::EditPart::kEditName
                              : CCSSGridCtrlPropertyValueEdit::EditPart::kEditValue;
        m_valueEditor = new CCSSGridCtrlPropertyValueEdit(
            this, kEditId, *this, escapes, document->CatalogTable(), document->ColorTable(),
            choice.propertyName, part, text, ToWx(rect).GetPosition(), ToWx(rect).GetSize());
        m_editor = m_valueEditor;
    } else {
        const long style = multiLine ? wxTE_MULTILINE : 0;
        m_editor = new CCSSEscapeEdit(this, kEditId, *this, escapes, text, ToWx(rect).GetPosition(),
                                      ToWx(rect).GetSize(), style);
    }
    m_editor->SetEditable(choice.editable);
    m_editor->SetFont(choice.boldFont ? m_boldFont : GetFont());
    // The editor takes the painter's colours for this row, so it blends with the row as painted.
    const controls::RowColors& colours = m_painter->ColorsOf(row);
    m_editor->SetForegroundColour(colours.text);
    m_editor->SetBackgroundColour(colours.normal.GetColour());
    CCSSEscapeEdit* editor = m_editor;
    editor->Bind(wxEVT_KEY_DOWN, &CCSSGridCtrl::OnEditorKeyDown, this);
    // The check is made both now and after the event loop, because the editor may be replaced in
    // between. Deferring also lets FindFocus report where the focus actually went.
    editor->Bind(wxEVT_KILL_FOCUS, [this, editor](wxFocusEvent& event) {
        if (editor == m_editor)
            CallAfter([this, editor] {
                if (editor == m_editor)
                    OnEditorKillFocus();
            });
        event.Skip();
    });
    editor->SetFocus();
    editor->SetInsertionPointEnd();
    // Taking the focus selects the whole text; the caret goes back to the end afterwards.
    CallAfter([this, editor] {
        if (editor == m_editor)
            editor->SetInsertionPointEnd();
    });
    if (choice.offersPropertyNames)
        m_valueEditor->Model().ShowPropertyNames();
    Refresh();
}

void CCSSGridCtrl::OnEditorKillFocus() {
    wxWindow* focus = wxWindow::FindFocus();
    // The edit stays open when the focus is back in the editor or the value editor is running a
    // helper action.
    if (!m_editor || focus == m_editor || (m_valueEditor && m_valueEditor->IsInHelperAction()))
        return;
    // The editor's helper and completion windows are this grid's children.
    for (wxWindow* w = focus; w; w = w->GetParent())
        if (w == this && focus != this)
            return;
    if (focus == this)
        return;  // a click on the grid ends the edit itself
    // A focus outside the grid, or no focus at all, commits the edit.
    EndEdit(true);
}

void CCSSGridCtrl::CloseEditor() {
    // The weak reference detects an editor the toolkit has already destroyed.
    wxWeakRef<wxWindow> editor(m_editor);
    CCSSGridCtrlPropertyValueEdit* valueEditor = m_valueEditor;
    const bool hadFocus = wxWindow::FindFocus() == m_editor;
    // The fields are cleared before teardown, so every callback from the old editor fails its
    // identity check.
    m_editor = nullptr;
    m_valueEditor = nullptr;
    m_editorRow = nullptr;
    m_editorPart = 0;
    if (valueEditor && editor) {
        // A value editor retires itself. A plain editor is hidden now and destroyed later.
        valueEditor->Retire();
    } else if (editor) {
        editor->Hide();
        // It may be inside one of its own handlers now.
        CallAfter([editor] {
            if (editor)
                editor->Destroy();
        });
    }
    if (hadFocus)
        SetFocus();
    Refresh();
}

void CCSSGridCtrl::PlaceEditor() {
    if (!m_editor || !m_editorRow || m_model->Edit().EditRow() != m_editorRow)
        return;
    EnsureLayout();
    const GridRect rect =
        m_layout.EditorRect(m_editorRow, m_editorPart, m_model->Edit().IsMultiLineComment());
    // A zero-height rect hides the editor without closing it. A later placement that gives it room
    // shows it again.
    if (rect.Height() == 0) {
        m_editor->Hide();
        return;
    }
    m_editor->SetSize(ToWx(rect));
    m_editor->Show();
}

void CCSSGridCtrl::CaretAt(const wxPoint& point) {
    // Once the new editor has taken the focus, which selects its text.
    CallAfter([this, point, editor = m_editor] {
        if (editor && editor == m_editor)
            PutCaret(point);
    });
}

void CCSSGridCtrl::PutCaret(const wxPoint& point) {
    if (!EditorIsCurrent())
        return;
    // The character under the point in the row as painted, where the click was aimed.
    const bool group = CGridLayout::IsGroupRow(m_editorRow);
    const GridRect cell = m_editorPart == CCSSGridCtrlPropertyValue::kValue ? m_layout.ValueRect(m_editorRow)
                                                                            : m_layout.NameRect(m_editorRow);
    // Non-group rows are drawn 2 pixels further in, and group rows are drawn in bold, so the hit
    // test here measures against the same origin and font.
    const int origin = cell.left + CGridPainter::kTextMargin + (group ? 0 : 2);
    wxClientDC dc(this);
    dc.SetFont(group ? m_boldFont : GetFont());
    const wxString text = m_editor->GetValue();
    wxArrayInt widths;
    long position = 0;
    if (dc.GetPartialTextExtents(text, widths)) {
        const int x = point.x - origin;
        // The extents are cumulative, so the caret stops before the first character whose middle
        // is not left of x. With widths {7, 14, 21} and x = 10, the middles are 3 and 10, which
        // gives position 1.
        while (position < static_cast<long>(widths.size()) &&
               (position == 0 ? widths[0] : widths[position] + widths[position - 1]) / 2 < x)
            ++position;
    }
    // If the extents could not be measured, the caret goes to position 0.
    m_editor->SetInsertionPoint(std::min(position, m_editor->GetLastPosition()));
    if (m_valueEditor)
        m_valueEditor->Model().OnCaretMoved();
}

// ---- mouse ----

void CCSSGridCtrl::OnLeftDown(wxMouseEvent& event) {
    // Taking the focus here triggers the editor's deferred kill-focus check, which leaves the edit
    // for this handler to end.
    SetFocus();
    EnsureLayout();
    // A press on the name column's edge starts a drag and does nothing else.
    if (StartColumnDrag(event))
        return;
    const CGridLayout::Hit hit = m_layout.HitTest(event.GetX(), event.GetY());
    if (!hit.row) {
        EndEdit(true);
        return;
    }
    // The edited row outside its editor: the focus left the editor, so the edit ends.
    if (hit.row == m_model->Edit().EditRow()) {
        EndEdit(true);
        return;
    }
    if (hit.area == CGridLayout::Area::ExpandBox) {
        m_model->SetCurSel(hit.row);
        m_model->ToggleExpanded(hit.row);
    } else if (hit.area == CGridLayout::Area::Value && CCSSGridModel::IsRowEnabled(hit.row)) {
        // A click on a value edits it where it was clicked.
        m_model->SetCurSel(hit.row);
        m_model->OnClickEdit(hit.row, false);
        SyncEditor();
        CaretAt(event.GetPosition());
        return;
    } else {
        m_model->SetCurSel(hit.row);
    }
    SyncEditor();
}

void CCSSGridCtrl::OnLeftUp(wxMouseEvent& event) {
    if (m_columnDrag) {
        EndColumnDrag();
        return;
    }
    EnsureLayout();
    const CGridLayout::Hit hit = m_layout.HitTest(event.GetX(), event.GetY());
    // The model reports whether the release changed anything that the editor has to follow.
    if (hit.row && hit.area != CGridLayout::Area::ExpandBox && m_model->OnButtonUp(hit.row))
        SyncEditor();
    event.Skip();
}

void CCSSGridCtrl::OnLeftDouble(wxMouseEvent& event) {
    EnsureLayout();
    // The second press of a quick pair on the edge takes the edge again.
    if (StartColumnDrag(event))
        return;
    const CGridLayout::Hit hit = m_layout.HitTest(event.GetX(), event.GetY());
    if (!hit.row)
        return;
    // The second press of a quick pair comes as a double click only.
    if (hit.area == CGridLayout::Area::ExpandBox) {
        m_model->ToggleExpanded(hit.row);
        SyncEditor();
        return;
    }
    if (hit.row != m_model->Edit().Selected())
        m_model->SetCurSel(hit.row);
    // The model reports whether the double click started an edit. Where it did not, the double
    // click toggles the row's expansion.
    if (m_model->OnDoubleClick(hit.row, hit.area == CGridLayout::Area::Name)) {
        SyncEditor();
        CaretAt(event.GetPosition());
        return;
    }
    m_model->ToggleExpanded(hit.row);
    SyncEditor();
}

void CCSSGridCtrl::OnRightDown(wxMouseEvent& event) {
    SetFocus();
    EnsureLayout();
    const CGridLayout::Hit hit = m_layout.HitTest(event.GetX(), event.GetY());
    // A right press on a row selects it. A press on empty space ends any edit.
    if (hit.row)
        m_model->SetCurSel(hit.row);
    else
        EndEdit(true);
    SyncEditor();
    event.Skip();
}

bool CCSSGridCtrl::StartColumnDrag(const wxMouseEvent& event) {
    if (!m_layout.IsOnNameColumnEdge(event.GetX(), event.GetY()))
        return false;
    m_columnDrag = true;
    // The offset keeps the point that was grabbed under the pointer. With a width of 120 and a
    // press at x = 122 the offset is 2; at x = 150 the column then widens by 28.
    m_columnDragOffset = event.GetX() - m_layout.NameColumnWidth();
    SetTip(wxString());
    if (!HasCapture())
        CaptureMouse();
    return true;
}

void CCSSGridCtrl::EndColumnDrag() {
    m_columnDrag = false;
    if (HasCapture())
        ReleaseMouse();
}

void CCSSGridCtrl::OnMotion(wxMouseEvent& event) {
    EnsureLayout();
    if (m_columnDrag) {
        // A drag with the button already up, its release having been missed, ends here.
        if (!event.LeftIsDown()) {
            EndColumnDrag();
        } else {
            m_layout.TrackHeader(event.GetX() - m_columnDragOffset - m_layout.NameColumnWidth());
            PlaceEditor();
            Refresh();
            return;
        }
    }
    const bool onEdge = m_layout.IsOnNameColumnEdge(event.GetX(), event.GetY());
    // The cursor is changed only when the pointer crosses onto or off the edge.
    if (onEdge != m_resizePointer) {
        m_resizePointer = onEdge;
        SetCursor(onEdge ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
    }
    const CGridLayout::Hit hit = m_layout.HitTest(event.GetX(), event.GetY());
    wxString tip;
    if (hit.row) {
        // A tooltip is shown only for a name or value that the last paint cut short, as recorded
        // in m_cuts.
        auto it = m_cuts.find(hit.row);
        if (it != m_cuts.end()) {
            if (hit.area == CGridLayout::Area::Value && it->second.value)
                tip = TipText(hit.row->GetValue());
            else if (hit.area == CGridLayout::Area::Name && it->second.name)
                tip = TipText(hit.row->GetName());
        }
    }
    SetTip(tip);
    event.Skip();
}

wxString CCSSGridCtrl::TipText(const std::string& text) {
    const std::string head = CGridPainter::FittingHead(text, kMaxTipCharacters - 1);
    // When the head for kMaxTipCharacters - 1 is the whole text, the text is shown unchanged.
    // Otherwise a head for one character less leaves room for the ellipsis.
    if (head.size() == text.size())
        return ToWx(text);
    return ToWx(CGridPainter::FittingHead(text, kMaxTipCharacters - 2)) + wxString(L"\u2026");
}

void CCSSGridCtrl::SetTip(const wxString& text) {
    // An unchanged text is ignored, so a tooltip is not reset on every mouse motion.
    if (text == m_tipText)
        return;
    m_tipText = text;
    if (text.empty())
        UnsetToolTip();
    else
        SetToolTip(text);
}

}  // namespace views
