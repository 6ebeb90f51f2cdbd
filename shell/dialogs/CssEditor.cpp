/*
 * Sets up a styled text control for CSS: UTF-8, the CSS lexer, 4-wide tab indents, and a scroll
 * width that follows the widest line. The default style gets black text on the light background in
 * an 8-point Courier New face. Each listed CSS style then gets its own foreground on that same
 * background, and some are also made bold. ShowText replaces the content and lexes all of it at
 * once.
 */
#include "shell/dialogs/CssEditor.h"

#include "controls/ExtendedMessageBox.h"

namespace {

constexpr uint32_t kBackground = 0xF4F9FA;

// One entry of the colour table. Each foreground passes through ColorRefToWx in the byte order
// noted on the field.
struct StyleColour {
    int style;
    uint32_t foreground;  // 0x00BBGGRR
};

constexpr StyleColour kForegrounds[] = {{wxSTC_CSS_COMMENT, 0x009436},
                                        {wxSTC_CSS_SINGLESTRING, 0x000094},
                                        {wxSTC_CSS_DOUBLESTRING, 0x000094},
                                        {wxSTC_CSS_DIRECTIVE, 0x940200},
                                        {wxSTC_CSS_CLASS, 0x940200},
                                        {wxSTC_CSS_EXTENDED_IDENTIFIER, 0x940200},
                                        {wxSTC_CSS_EXTENDED_PSEUDOCLASS, 0x940200},
                                        {wxSTC_CSS_EXTENDED_PSEUDOELEMENT, 0x940200},
                                        {wxSTC_CSS_TAG, 0x940200},
                                        {wxSTC_CSS_ID, 0x940200},
                                        {wxSTC_CSS_ATTRIBUTE, 0x000294},
                                        {wxSTC_CSS_VALUE, 0x000294},
                                        {wxSTC_CSS_IDENTIFIER, 0xFF00FF},
                                        {wxSTC_CSS_MEDIA, 0xFF00FF},
                                        {wxSTC_CSS_OPERATOR, 0x000000},
                                        {wxSTC_CSS_UNKNOWN_IDENTIFIER, 0x000000}};

// Bold is applied after the colours, so these styles keep their colour and add weight.
constexpr int kBold[] = {wxSTC_CSS_DOUBLESTRING, wxSTC_CSS_DIRECTIVE,          wxSTC_CSS_ID,
                         wxSTC_CSS_OPERATOR,     wxSTC_CSS_UNKNOWN_IDENTIFIER, wxSTC_CSS_ATTRIBUTE};

}  // namespace

CCssEditor::CCssEditor(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxStyledTextCtrl(parent, id, pos, size, wxVSCROLL | wxHSCROLL | wxBORDER_STATIC) {
    SetCodePage(wxSTC_CP_UTF8);
    SetLexer(wxSTC_LEX_CSS);
    SetTabIndents(true);
    SetTabWidth(4);
    // A long line (compressed text) scrolls sideways, as far as the text reaches.
    SetScrollWidth(1);
    SetScrollWidthTracking(true);
    // Runs before the default style is changed, so the loop below sets the background on each
    // listed style itself.
    StyleClearAll();
    const wxColour background = controls::ColorRefToWx(kBackground);
    StyleSetForeground(wxSTC_STYLE_DEFAULT, *wxBLACK);
    StyleSetBackground(wxSTC_STYLE_DEFAULT, background);
    StyleSetSize(wxSTC_STYLE_DEFAULT, 8);
    StyleSetFaceName(wxSTC_STYLE_DEFAULT, "Courier New");
    for (const StyleColour& style : kForegrounds) {
        StyleSetForeground(style.style, controls::ColorRefToWx(style.foreground));
        StyleSetBackground(style.style, background);
    }
    for (int style : kBold)
        StyleSetBold(style, true);
}

void CCssEditor::ShowText(const std::string& text) {
    ClearAll();
    AddText(wxString::FromUTF8(text));
    // Lexing the whole text (0 to -1, the end) right away colours the preview at once, without
    // waiting for painting.
    Colourise(0, -1);
}
