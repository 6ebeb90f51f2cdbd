// What the user works on in the grid: the selected row (and the marks on the rules around it),
// the row edited in place with the editor's text and the text it started with, and the delay
// after which the text being typed is previewed. It holds rows it is given and never owns them.
#pragma once

#include <functional>
#include <string>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/OneShotTimer.h"

class GridEditSession {
public:
    using Row = CCSSGridCtrlPropertyBase;

    // The in-place editor's text is previewed this long after its last change.
    static constexpr COneShotTimer::Duration kPreviewDelay{250};

    // onPreviewDue runs when the preview timer rings after the delay.
    GridEditSession(const IClock& clock, std::function<void()> onPreviewDue)
        : m_previewTimer(clock, kPreviewDelay, std::move(onPreviewDue)) {}
    GridEditSession(const GridEditSession&) = delete;
    GridEditSession& operator=(const GridEditSession&) = delete;

    // ---- selection ----
    Row* Selected() const { return m_selected; }
    // Selects the row (null: none) and marks the rules it lies in.
    void Select(Row* row);

    // ---- in-place edit ----
    Row* EditRow() const { return m_editRow; }
    const std::string& Text() const { return m_text; }
    bool IsMultiLineComment() const { return m_multiLineComment; }
    // Starts editing the row with the text it shows for editing.
    void Begin(Row* row);
    // The editor's text changed; a declaration's is previewed once the delay has passed.
    void SetText(const std::string& text);
    // The pages were shown the editor's text.
    void MarkPreviewed() { m_previewed = true; }
    struct Ended {
        Row* row = nullptr;
        std::string text;   // what the editor held
        std::string start;  // what it started with
        bool previewed = false;
    };
    // Ends the edit: the row it was on and its texts.
    Ended End();
    // The edited row left the tree: the edit ends without a word.
    void Drop() { End(); }
    // Armed while a declaration's typed text waits for its preview; the window rings it when due.
    COneShotTimer& PreviewTimer() { return m_previewTimer; }

    // No selection, no edit.
    void Reset();

private:
    Row* m_selected = nullptr;
    Row* m_editRow = nullptr;
    std::string m_text;
    std::string m_start;
    bool m_multiLineComment = false;
    bool m_previewed = false;
    COneShotTimer m_previewTimer;
};
