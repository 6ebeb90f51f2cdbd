// The in-place editor of a declaration row. Editing the name, it drives the completion list of
// property names. Editing the value, it splits the text into comma-separated groups and words,
// matches the words against the property's value forms in the catalogue, finds the word and
// parameter at the caret, keeps the parameter tip and chooses the helper for the parameter.
// All offsets are byte offsets into the UTF-8 text. The catalogue and colour list are snapshots
// held for the editor's life, so a reload of the assets cannot free them under an open edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "css/CssColors.h"
#include "css/CssPropertyCatalog.h"
#include "views/model/CompletionList.h"
#include "views/model/OneShotTimer.h"
#include "views/model/ValueEditEscape.h"
#include "views/model/ValueEditTip.h"
#include "views/model/ValueEditWindow.h"
#include "views/model/ValueHelper.h"

// One word of a group: trimmed, lower-cased; the words of one quoted string share a number.
struct WORD_ITEM {
    std::string text;
    size_t start = 0;
    size_t end = 0;
    int number = 0;
    bool quotedStart = false;
};
using CWordStack = std::vector<WORD_ITEM>;

// A run of items with one number: an unquoted word or a whole quoted string.
struct WORD_SET {
    size_t firstItem = 0;
    size_t count = 0;
    size_t index = 0;
};
using CWordSet = std::vector<WORD_SET>;

// One comma-separated part of the value.
struct CSS_GROUP {
    CSS_GROUP() = default;
    CSS_GROUP(const CSS_GROUP&) = delete;
    CSS_GROUP& operator=(const CSS_GROUP&) = delete;
    ~CSS_GROUP() { ClearCssValueTokens(tokens); }

    std::vector<css_attribute_part_tag*> tokens;  // owned
    size_t start = 0;
    size_t end = 0;  // 0 without words
    CWordStack words;
    CWordSet sets;
    std::vector<int> matches;  // per token: the form parameter it matched, or -1
};
using CCssGrouped = std::vector<std::unique_ptr<CSS_GROUP>>;

class CCSSGridCtrlPropertyValueEditModel : public CCSSEscapeEditModel, public IValueEditorLink {
public:
    enum EditPart { kEditName = 1, kEditValue = 2 };
    // The completion list is refiltered this long after the last typed character.
    static constexpr COneShotTimer::Duration kCompletionDelay{250};

    CCSSGridCtrlPropertyValueEditModel(IValueEditHost& host, IValueEditWindow& window, IColourPicker* picker,
                                       const IClock& clock, std::vector<uint32_t> escapeChars,
                                       std::shared_ptr<const CssPropertyCatalog> catalogue,
                                       std::shared_ptr<const CssColorList> colours, std::string propertyName,
                                       EditPart editPart);
    ~CCSSGridCtrlPropertyValueEditModel() override;

    // Window events. OnTextUpdate hands the text to the grid; the window then posts UpdateParse().
    bool OnChar(uint32_t character) override;
    void UpdateParse();
    // Left or Right released, or a click moved the caret.
    void OnCaretMoved();
    // The window is being destroyed: helpers insert nothing any more.
    void OnWindowDestroyed();
    // The grid closed the edit while a helper's action may still run: it inserts nothing more.
    void OnEditorClosed() { m_hasWindow = false; }

    void Parse();
    void AnalyseCaret();

    // IValueEditorLink
    void InsertChosenWord(const std::string& word) override;
    bool NextWord(bool fromEnter) override;
    std::string GetCaretText() const override;
    bool HasWindow() const override { return m_hasWindow; }

    // Keys forwarded by the grid.
    // Keys typed faster than the posted parse leave the helper's choice following older text:
    // parses now and lets the helper follow what the edit holds (before Enter takes a choice or
    // an arrow key moves on from it); the completion list is refiltered at once as well.
    void CatchUpTyping();
    void AcceptHelper();
    bool NavigateHelper(int direction);

    // Name editing.
    void ShowCompletionList();
    // Shows the completion list offering every property name of the catalogue.
    void ShowPropertyNames();
    void RefilterCompletionList();
    void OnAutocompleteChanged();
    CAutoCompleteListBoxModel* CompletionList() { return m_completion.get(); }
    // Rings 250 ms after the last typed character: the completion list is refiltered.
    COneShotTimer& CompletionTimer() { return m_completionTimer; }

    // Frees helpers replaced while one of their own actions ran; the window calls it once
    // control is back in its event loop.
    void ReleaseRetiredHelpers();

    // State, for the windows and tests.
    const std::string& Text() const { return m_text; }
    const CCssGrouped& Groups() const { return m_groups; }
    const CSS_GROUP* CurrentGroup() const;
    const WORD_SET* CurrentWordSet() const;
    const CssPropertyOptionGroup* Form() const { return m_form; }
    const CssOption* CurrentParameter() const { return m_currentParameter; }
    // The caret's offset in the stored text; -1 before the first analysis and in name edits.
    long CaretOffset() const { return m_caret; }
    const std::vector<std::string>& ParameterNames() const { return m_parameterNames; }
    const CParamTooltipCtrlModel& Tip() const { return m_tip; }
    bool IsTipVisible() const { return m_tipVisible; }
    ViewPoint TipPosition() const { return m_tipPosition; }
    ViewPoint HelperPosition() const { return m_helperPosition; }
    IValueHelper* Helper() const { return m_helper.get(); }
    uint64_t Generation() const { return m_generation; }

private:
    void ParseGroup(const std::string& part, size_t start);
    int MatchToken(const CSS_GROUP& group, size_t a) const;
    const CssPropertyOptionGroup* LargestForm() const;
    void RebuildParameterNames(const CSS_GROUP& group);
    void PlaceTip();
    void ChooseHelper();
    void DestroyHelper();
    template <class T>
    T* HelperAs(IValueHelper::Kind kind);

    IValueEditWindow& m_window;
    IColourPicker* m_picker;
    std::shared_ptr<const CssPropertyCatalog> m_catalogue;
    std::shared_ptr<const CssColorList> m_colours;
    std::string m_propertyName;
    EditPart m_editPart;
    bool m_hasWindow = true;

    std::unique_ptr<IValueHelper> m_helper;
    std::vector<std::unique_ptr<IValueHelper>> m_retiredHelpers;
    CParamTooltipCtrlModel m_tip;
    bool m_tipVisible = false;
    bool m_suppress = false;
    bool m_typedSinceParse = false;
    std::string m_text = "(empty-empty-empty)";
    long m_caret = -1;
    std::vector<std::string> m_parameterNames;
    CCssGrouped m_groups;
    uint64_t m_generation = 0;  // raised by every parse that rebuilds the groups
    // The parse and group the names were built for; a group index alone would survive a parse.
    uint64_t m_namesGeneration = 0;
    long m_namesGroup = -1;
    const CssPropertyOptionGroup* m_form = nullptr;
    const CssOption* m_currentParameter = nullptr;
    ViewPoint m_tipPosition;
    ViewPoint m_helperPosition;
    std::unique_ptr<CAutoCompleteListBoxModel> m_completion;
    long m_currentGroup = -1;
    long m_currentSet = -1;
    int m_keptParameter = -1;
    COneShotTimer m_completionTimer;
};
