// Test doubles for the value editor: the grid, the edit window, a clock moved by hand and a
// scripted colour dialog, with the real catalogue and colour list from assets/.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "css/CssAssets.h"
#include "tests/views/FakeClock.h"
#include "views/model/TextOffsets.h"
#include "views/model/ValueEditColourList.h"
#include "views/model/ValueEditKeywordList.h"
#include "views/model/ValueEditModel.h"
#include "views/model/ValueEditUnit.h"

namespace viewtest {

class FakeHost : public IValueEditHost {
public:
    void OnEditEscaped(uint32_t character) override { escaped.push_back(character); }
    void OnEditTextChanged(const CCSSEscapeEditModel&, const std::string& text) override {
        texts.push_back(text);
    }
    int NameColumnWidth() const override { return 100; }
    ViewRect EditedRowRect() const override { return {0, 40, 300, 58}; }
    std::shared_ptr<const SortedDocumentColours> DocumentColours(
        std::shared_ptr<const CssColorList>) const override {
        return documentColours;
    }

    std::vector<uint32_t> escaped;
    std::vector<std::string> texts;  // each text the editor changed to
    std::shared_ptr<const SortedDocumentColours> documentColours;
};

class FakePicker : public IColourPicker {
public:
    std::optional<uint32_t> PickColour(uint32_t current) override {
        offered.push_back(current);
        if (whileOpen)
            whileOpen();
        return answer;
    }
    std::optional<uint32_t> answer;
    // Runs while the dialog is open.
    std::function<void()> whileOpen;
    std::vector<uint32_t> offered;
};

// Every character is 7 pixels wide and 13 high, so positions follow the character count.
class FakeWindow : public IValueEditWindow {
public:
    std::string GetText() const override { return text; }
    size_t GetCaret() const override { return caret; }
    void SetText(const std::string& t) override { text = t; }
    void SetCaret(size_t offset) override { caret = offset; }
    void TakeFocus() override { ++focusTaken; }
    int TextWidth(const std::string& t) const override {
        return 7 * static_cast<int>(ByteToCharOffset(t, t.size()));
    }
    int TextHeight(const std::string&) const override { return 13; }
    void ShowTip(const CParamTooltipCtrlModel& tip, ViewPoint at) override {
        tipShown = true;
        tipText = tip.Text();
        tipAt = at;
    }
    void HideTip() override { tipShown = false; }
    void HelperCreated(IValueHelper&, ViewPoint at) override {
        ++helpersCreated;
        helperAt = at;
    }
    void HelperChanged(IValueHelper&, ViewPoint at) override { helperAt = at; }
    void HelperDestroyed(IValueHelper&) override { ++helpersDestroyed; }
    void CompletionChanged(const CAutoCompleteListBoxModel&) override { ++completionChanges; }

    std::string text;
    size_t caret = 0;
    int focusTaken = 0;
    bool tipShown = false;
    std::string tipText;
    ViewPoint tipAt;
    ViewPoint helperAt;
    int helpersCreated = 0;
    int helpersDestroyed = 0;
    int completionChanges = 0;
};

inline std::string AssetPath(const char* name) {
    return std::string(GLIMMORA_SOURCE_DIR) + "/assets/" + name;
}

// The generated assets, loaded once per test program.
inline std::shared_ptr<const CssPropertyCatalog> Catalogue() {
    static const std::shared_ptr<const CssPropertyCatalog> catalogue = [] {
        CssCatalogTable table = MakeCssCatalogTable();
        if (!table.Reload(AssetPath("css-properties.xml")))
            throw std::runtime_error(table.LastError());
        return table.Get();
    }();
    return catalogue;
}

inline std::shared_ptr<const CssColorList> Colours() {
    static const std::shared_ptr<const CssColorList> colours = [] {
        CssColorTable table = MakeCssColorTable();
        if (!table.Reload(AssetPath("css-colors.dat")))
            throw std::runtime_error(table.LastError());
        return table.Get();
    }();
    return colours;
}

// A value editor over the fakes, for one property.
struct Editor {
    explicit Editor(
        const std::string& property,
        CCSSGridCtrlPropertyValueEditModel::EditPart part = CCSSGridCtrlPropertyValueEditModel::kEditValue,
        std::shared_ptr<const CssPropertyCatalog> catalogue = Catalogue(),
        std::shared_ptr<const CssColorList> colours = Colours())
        : model(host, window, &picker, clock, {'\t', '\r', ';'}, std::move(catalogue), std::move(colours),
                property, part) {}

    // The window's text and caret change, then the posted parse runs.
    void Type(const std::string& text, size_t caret) {
        window.text = text;
        window.caret = caret;
        model.OnTextUpdate(text);
        model.UpdateParse();
    }
    void Type(const std::string& text) { Type(text, text.size()); }
    // Types the text one byte after the other, then puts the caret at caret: the analysis
    // keeps some state from one change to the next, as it does while the user types.
    void TypeEach(const std::string& text, size_t caret) {
        for (size_t n = 1; n <= text.size(); ++n)
            Type(text.substr(0, n));
        MoveCaret(caret);
    }
    // Keys faster than the posted parse: from the window's text, each character of text from
    // byte from on reaches the model and the window, and no parse runs.
    void TypeBurst(const std::string& text, size_t from = 0) {
        for (size_t n = from + 1; n <= text.size(); ++n) {
            model.OnChar(static_cast<unsigned char>(text[n - 1]));
            window.text = text.substr(0, n);
            window.caret = n;
            model.OnTextUpdate(window.text);
        }
    }
    void MoveCaret(size_t caret) {
        window.caret = caret;
        model.OnCaretMoved();
    }
    // The text of the current word set, or "-" without one.
    std::string CurrentWord() const {
        const auto* group = model.CurrentGroup();
        const auto* set = model.CurrentWordSet();
        if (!group || !set)
            return "-";
        std::string out;
        for (size_t k = 0; k < set->count; ++k)
            out += (k ? " " : "") + group->words[set->firstItem + k].text;
        return out;
    }
    std::string CurrentParameterName() const {
        const auto* form = model.Form();
        if (!form || !model.CurrentParameter())
            return "-";
        for (size_t p = 0; p < form->options.size(); ++p)
            if (form->options[p] == model.CurrentParameter())
                return form->optionNames[p];
        return "?";
    }
    std::string HelperKind() const {
        const auto* helper = model.Helper();
        if (!helper)
            return "none";
        switch (helper->GetKind()) {
            case IValueHelper::Kind::Colour:
                return "colour";
            case IValueHelper::Kind::Keyword:
                return "keyword";
            case IValueHelper::Kind::Unit:
                return "unit";
        }
        return "?";
    }

    FakeClock clock;
    FakeHost host;
    FakeWindow window;
    FakePicker picker;
    CCSSGridCtrlPropertyValueEditModel model;
};

}  // namespace viewtest
