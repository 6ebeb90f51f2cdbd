// The window side of the value editor as its model sees it: the edit control's text and caret
// (UTF-8 byte offsets; the window converts with TextOffsets.h), text measuring in the editor's
// font, and the child windows that follow the model (tip, helper, completion list).
#pragma once

#include <cstddef>
#include <string>

#include "views/model/ValueEditHost.h"

class CAutoCompleteListBoxModel;
class CParamTooltipCtrlModel;
class IValueHelper;

class IValueEditWindow {
public:
    virtual ~IValueEditWindow() = default;
    virtual std::string GetText() const = 0;
    // The start of the selection.
    virtual size_t GetCaret() const = 0;
    // With window updates locked; the change is reported back like a typed one (OnTextUpdate
    // and the posted UpdateParse), so the grid previews a chosen word too.
    virtual void SetText(const std::string& text) = 0;
    // An empty selection there, scrolled into view.
    virtual void SetCaret(size_t offset) = 0;
    virtual void TakeFocus() = 0;
    virtual int TextWidth(const std::string& text) const = 0;
    virtual int TextHeight(const std::string& text) const = 0;

    virtual void ShowTip(const CParamTooltipCtrlModel& tip, ViewPoint at) = 0;
    virtual void HideTip() = 0;
    // A new helper: the window makes its control at the point, then (deferred) gives it the
    // editor's font and shows it.
    virtual void HelperCreated(IValueHelper& helper, ViewPoint at) = 0;
    // Moved, refilled, reselected or recoloured.
    virtual void HelperChanged(IValueHelper& helper, ViewPoint at) = 0;
    // The helper's control goes; the model object lives on until ReleaseRetiredHelpers().
    virtual void HelperDestroyed(IValueHelper& helper) = 0;
    // Shown, hidden, refilled or reselected.
    virtual void CompletionChanged(const CAutoCompleteListBoxModel& list) = 0;
};
