// The logic of the extended message box without any window: which buttons a style shows and with
// which captions, the default button, the check box, the count-downs, what Esc and Close do, the
// result bits, the remembered answers and the text that Ctrl+C copies. The box's window reads
// everything it shows from here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace controls {

// Ids of the box's buttons (the results) and of its check box.
enum MessageBoxId : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11,
    kIdSkip = 14,
    kIdSkipAll = 15,
    kIdIgnoreAll = 16,
    kIdYesToAll = 19,
    kIdNoToAll = 20,
    kIdCustomFirst = 23,  // custom buttons are 23 to 26
    kIdHelp = 300,
    kIdReport = 301,
    kIdCheckBox = 5555,
};

// Style bits: the system's message-box bits and the extended box's own.
enum MessageBoxStyle : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbCancelTryContinue = 0x6,
    kMbContinueAbort = 0x7,
    kMbSkipSkipAllCancel = 0x8,
    kMbIgnoreIgnoreAllCancel = 0x9,
    kMbTypeMask = 0xF,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbIconMask = 0xF0,
    kMbDefButton1 = 0x000,  // which button is the default, first to sixth
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbDefButton4 = 0x300,
    kMbDefButton5 = 0x400,
    kMbDefButton6 = 0x500,
    kMbDefButtonMask = 0xF00,
    kMbSystemModal = 0x1000,
    kMbHelp = 0x4000,
    kMbSetForeground = 0x10000,
    kMbTopmost = 0x40000,
    kMbDontAskAgain = 0x1000000,
    kMbDontTellAgain = 0x2000000,
    kMbDontShowAgain = 0x4000000,
    kMbRememberMask = 0x7000000,
    kMbYesToAll = 0x8000000,
    kMbNoToAll = 0x10000000,
    kMbNoResource = 0x20000000,
    kMbNoSound = 0x40000000,
};

// Set in the result when the count-down pressed the default button.
constexpr uint32_t kMbTimeout = 0x80000000u;

// The button id of a result, without the check-box and time-out bits.
constexpr int ButtonIdOf(int result) {
    return result & 0xFFFF;
}

// The kinds of captions, in the order of MESSAGE_BOX_PARAMS::captions.
enum CaptionKind : int {
    kCapAbort,
    kCapCancel,
    kCapContinue,
    kCapDontAsk,
    kCapDontTell,
    kCapDontShow,
    kCapHelp,
    kCapIgnore,
    kCapIgnoreAll,
    kCapNo,
    kCapNoToAll,
    kCapOk,
    kCapReport,
    kCapRetry,
    kCapSkip,
    kCapSkipAll,
    kCapTryAgain,
    kCapYes,
    kCapYesToAll,
    kCaptionCount
};

// Where remembered answers are kept: one number by key text.
class IAnswerStore {
public:
    virtual ~IAnswerStore() = default;
    virtual std::optional<uint32_t> ReadAnswer(const std::string& key) = 0;
    virtual void WriteAnswer(const std::string& key, uint32_t value) = 0;
};

// The optional parameters of a box. Texts are UTF-8.
struct MESSAGE_BOX_PARAMS {
    int helpContext = 0;                  // handed to helpHandler
    int timeoutSeconds = 0;               // 0: none; 1000 or more counts as 10
    int disabledSeconds = 0;              // 0: none; 1000 or more counts as 10
    int x = 0, y = 0;                     // both 0: centred over the owner
    int options = 0;                      // kOptionRightAlign, kOptionTwoTone, kOptionNarrow
    std::string iconName;                 // an art id that replaces the style's icon; empty: the style's
    std::string customButtons;            // up to four captions separated by "\n", replacing the buttons
    std::string reportCaption;            // caption of the Report button when not empty
    std::string rememberKey;              // names the remembered answer; empty: nothing is remembered
    IAnswerStore* answerStore = nullptr;  // where answers are remembered; none: nothing is
    int reportUserData = 0;
    std::function<void(const std::string& text, int userData)> reportCallback;  // adds Report
    std::function<void(int helpContext)> helpHandler;  // what Help does; none: nothing
    int32_t textColor = -1;                            // 0x00BBGGRR, -1: the system's
    int32_t backgroundColor = -1;                      // 0x00BBGGRR, -1: the system's
    bool useCustomCaptions = false;
    std::array<std::string, kCaptionCount> captions;  // non-empty entries replace the defaults

    enum Option : int { kOptionRightAlign = 1, kOptionTwoTone = 2, kOptionNarrow = 4 };
};

class MessageBoxModel {
public:
    struct Button {
        int id;
        std::string caption;
    };

    // params may be null (defaults); caption null means "Error".
    MessageBoxModel(const MESSAGE_BOX_PARAMS* params, const std::string& text, const char* caption,
                    unsigned style);

    // The default caption of a kind ("&Yes", "Don't ask me again", ...).
    static const char* DefaultCaption(CaptionKind kind);
    // 1000 seconds or more count as 10.
    static int ClampSeconds(int seconds);
    static std::string StripAmpersands(const std::string& caption);
    // "caption = n", the default button's caption during the count-down.
    static std::string CountdownCaption(const std::string& caption, int seconds);

    // The answer remembered for this box when its style asks for one and one is stored: the box
    // is then not shown.
    std::optional<int> RememberedAnswer() const;

    const MESSAGE_BOX_PARAMS& Params() const { return m_params; }
    unsigned Style() const { return m_style; }
    const std::string& Text() const { return m_text; }
    const std::string& Title() const { return m_title; }
    const std::vector<Button>& Buttons() const { return m_buttons; }
    size_t DefaultIndex() const { return m_default; }
    int DefaultId() const { return m_buttons[m_default].id; }
    const Button* FindButton(int id) const;
    std::string CaptionOf(int id) const;

    // The check box's bit (0 when the box has none) and caption.
    uint32_t CheckBoxBit() const { return m_checkBit; }
    const std::string& CheckBoxCaption() const { return m_checkCaption; }

    int TimeoutSeconds() const { return m_timeout; }
    int DisabledSeconds() const { return m_disabled; }
    // The title while the buttons are disabled: "title n".
    std::string DisabledTitle(int seconds) const;

    bool HasCancel() const { return FindButton(kIdCancel) != nullptr; }
    bool OnlyOk() const { return m_buttons.size() == 1 && m_buttons[0].id == kIdOk; }
    // Esc, Close and the Cancel button: the result, or nothing when the box stays open.
    std::optional<int> CancelResult() const;
    bool CloseAllowed() const { return CancelResult().has_value(); }

    // What pressing button id ends the box with (nothing: the box stays open), for a ticked or
    // unticked check box and a press by the user or by the count-down. Cancel carries no bits.
    std::optional<int> PressResult(int id, bool checked, bool byTimeout) const;
    // Remembers result when the box remembers answers; the time-out bit is never stored and a
    // Cancel never is.
    void Remember(int result) const;

    // The text that Ctrl+C puts on the clipboard.
    std::string CopyText() const;

    // The width the message wraps to on a screen of screenWidth pixels, the icon's width given
    // (0 for none).
    int WrapWidth(int screenWidth, int iconWidth) const;

private:
    std::string Caption(CaptionKind kind) const;
    void AddButton(int id, CaptionKind kind);

    MESSAGE_BOX_PARAMS m_params;
    unsigned m_style;
    std::string m_text;
    std::string m_title;
    std::vector<Button> m_buttons;
    size_t m_default = 0;
    uint32_t m_checkBit = 0;
    std::string m_checkCaption;
    int m_timeout = 0;
    int m_disabled = 0;
};

}  // namespace controls
