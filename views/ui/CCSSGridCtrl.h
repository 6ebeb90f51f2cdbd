// The property grid's window: paints the grid model's rows in the theme's colours, scrolls them,
// hosts the in-place caption and value editors over the edited row, shows cut texts as tooltips,
// and maps keys, mouse and the system clipboard to the model. The models hold every decision:
// the key table what a key does, the editor choice which editor an edit opens.
#pragma once

#include <wx/textctrl.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>

#include "controls/ThemeResources.h"
#include "views/model/CCSSGridModel.h"
#include "views/model/GridEditorChoice.h"
#include "views/model/GridKeyTable.h"
#include "views/model/GridLayout.h"
#include "views/model/OneShotTimer.h"
#include "views/model/ValueEditHost.h"
#include "views/ui/CCSSEscapeEdit.h"
#include "views/ui/GridClipboard.h"
#include "views/ui/GridPainter.h"
#include "views/ui/ModelTimer.h"

namespace views {

class CCSSGridCtrlPropertyValueEdit;

class CCSSGridCtrl : public wxWindow, private IValueEditHost {
public:
    // preview is not owned, may be null and must outlive the window.
    CCSSGridCtrl(wxWindow* parent, wxWindowID id, IGridPreview* preview);
    ~CCSSGridCtrl() override;

    CCSSGridModel& GetModel() { return *m_model; }
    // The rows' places as painted now.
    const CGridLayout& GetLayout();
    // The open in-place editor, or null.
    wxTextCtrl* GetInPlaceEdit() const { return m_editor; }
    const controls::ThemeResources& Theme() const { return m_theme; }
    // The grid font; rows are its text height plus 4 pixels high.
    bool SetFont(const wxFont& font) override;
    // Scrolls the list to the row position (in rows).
    void ScrollToRow(int position);
    // A tooltip shows at most this many characters of a cut text.
    static constexpr int kMaxTipCharacters = 1024;
    // The text of a tooltip for a cut caption or value: its head, ending in an ellipsis when it is longer.
    static wxString TipText(const std::string& text);
    const CGridPainter& GetPainter() const { return *m_painter; }
    // Hears when a modal dialog of an editor's helper opens (true) and closes (false).
    void SetModalDialogListener(std::function<void(bool shown)> listener) {
        m_modalDialogListener = std::move(listener);
    }

private:
    using Row = CCSSGridCtrlPropertyBase;

    // The model's side effects on this window (wxWindow has a Layout of its own).
    class Host : public IGridHost {
    public:
        explicit Host(CCSSGridCtrl& grid) : m_grid(grid) {}
        void Invalidate() override;
        void Layout() override;
        void LayoutRow(const CCSSGridCtrlPropertyBase* row) override;
        void PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) override;

    private:
        CCSSGridCtrl& m_grid;
    };

    // IValueEditHost, for the open editor.
    void OnEditEscaped(uint32_t character) override;
    void OnEditTextChanged(const CCSSEscapeEditModel& editor, const std::string& text) override;
    int NameColumnWidth() const override { return m_layout.NameColumnWidth(); }
    ViewRect EditedRowRect() const override;
    std::shared_ptr<const SortedDocumentColours> DocumentColours(
        std::shared_ptr<const CssColorList> table) const override;
    void OnModalDialog(bool shown) override {
        if (m_modalDialogListener)
            m_modalDialogListener(shown);
    }

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void RunGridAction(GridAction action);
    void OnChar(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeftDouble(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    // Dragging the name column's edge; false when the press is not on it.
    bool StartColumnDrag(const wxMouseEvent& event);
    void EndColumnDrag();

    void Changed();
    // Redraws and brings the editor in line later; the rows' places stay.
    void Redraw();
    void EnsureLayout();
    // Counts the layout's remaining lines in slices from the event loop.
    void ScheduleLayoutSlice();
    void UpdateScrollbar();
    void ScrollSelectionIntoView();
    // Opens, moves or closes the in-place editor to match the model's edit.
    void SyncEditor();
    void OpenEditor(Row* row, const GridEditorChoice& choice);
    void CloseEditor();
    void PlaceEditor();
    // Puts the editor's caret at the client point.
    void CaretAt(const wxPoint& point);
    void PutCaret(const wxPoint& point);
    // False (and the editor brought in line) when the model's edit is no longer the editor's.
    bool EditorIsCurrent();
    void OnEditorKeyDown(wxKeyEvent& event);
    // Enter in a declaration's editor.
    void AcceptValue();
    void OnEditorKillFocus();
    // Ends the edit from the window (Enter, Esc, a click elsewhere, scrolling).
    void EndEdit(bool takeData);
    void SetTip(const wxString& text);

    controls::ThemeResources m_theme;
    wxFont m_boldFont;
    Host m_host{*this};
    SteadyClock m_clock;
    CGridClipboard m_clipboard;
    std::unique_ptr<CCSSGridModel> m_model;
    CGridLayout m_layout;
    std::unique_ptr<CGridPainter> m_painter;
    CGridPainter::CutMap m_cuts;
    bool m_layoutDirty = true;
    bool m_layoutSlicePending = false;
    bool m_syncPending = false;
    // Rings the model's live preview when it is due.
    std::unique_ptr<CModelTimer> m_sendCurrentTimer;

    CCSSEscapeEdit* m_editor = nullptr;
    CCSSGridCtrlPropertyValueEdit* m_valueEditor = nullptr;
    const Row* m_editorRow = nullptr;
    int m_editorPart = 0;
    bool m_editorMultiLine = false;  // a comment's lines, broken with LF in the editor
    const Row* m_lastSelection = nullptr;
    wxString m_tipText;
    bool m_columnDrag = false;
    int m_columnDragOffset = 0;  // from the column's end to where the edge was taken
    bool m_resizePointer = false;
    std::function<void(bool)> m_modalDialogListener;
};

}  // namespace views
