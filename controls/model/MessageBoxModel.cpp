/*
 * Computes what an extended message box shows and returns. The constructor copies the parameters,
 * clamps the count-downs, builds the button list from custom captions or from the style's type,
 * then appends Help and Report, picks the default button and the check box. The box's window then
 * reads that state, asks PressResult or CancelResult what a press ends with, and hands the result
 * to Remember; RememberedAnswer can skip showing the box.
 */
#include "controls/model/MessageBoxModel.h"

#include <cstdio>

namespace controls {

namespace {

const char* const kDefaultCaptions[kCaptionCount] = {"&Abort",
                                                     "Cancel",
                                                     "&Continue",
                                                     "Don't ask me again",
                                                     "Don't tell me again",
                                                     "Don't show again",
                                                     "&Help",
                                                     "&Ignore",
                                                     "I&gnore All",
                                                     "&No",
                                                     "N&o to All",
                                                     "OK",
                                                     "Re&port",
                                                     "&Retry",
                                                     "&Skip",
                                                     "S&kip All",
                                                     "&Try Again",
                                                     "&Yes",
                                                     "Y&es to All"};

const char* const kRule = "---------------------------\r\n";

}  // namespace

const char* MessageBoxModel::DefaultCaption(CaptionKind kind) {
    // An out-of-range kind gives "".
    return kind >= 0 && kind < kCaptionCount ? kDefaultCaptions[kind] : "";
}

int MessageBoxModel::ClampSeconds(int seconds) {
    // Negative values become 0, so a count-down is off.
    if (seconds >= 1000)
        return 10;
    return seconds > 0 ? seconds : 0;
}

std::string MessageBoxModel::StripAmpersands(const std::string& caption) {
    std::string stripped;
    for (char c : caption)
        if (c != '&')
            stripped += c;
    return stripped;
}

std::string MessageBoxModel::CountdownCaption(const std::string& caption, int seconds) {
    return caption + " = " + std::to_string(seconds);
}

// Without params the defaults are used; a null caption gives the title "Error".
MessageBoxModel::MessageBoxModel(const MESSAGE_BOX_PARAMS* params, const std::string& text,
                                 const char* caption, unsigned style)
    : m_params(params ? *params : MESSAGE_BOX_PARAMS()),
      m_style(style),
      m_text(text),
      m_title(caption ? caption : "Error") {
    m_timeout = ClampSeconds(m_params.timeoutSeconds);
    m_disabled = ClampSeconds(m_params.disabledSeconds);
    // kOptionTwoTone is set on every box, whatever the caller passed.
    m_params.options |= MESSAGE_BOX_PARAMS::kOptionTwoTone;

    if (!m_params.customButtons.empty()) {
        std::string rest = m_params.customButtons;
        int id = kIdCustomFirst;
        // Each '\n'-separated piece becomes a button with ids 23, 24, ... up to four; text after a
        // fourth '\n' is dropped.
        while (id < kIdCustomFirst + 4) {
            const size_t newline = rest.find('\n');
            m_buttons.push_back({id++, rest.substr(0, newline)});
            if (newline == std::string::npos)
                break;
            rest.erase(0, newline + 1);
        }
    } else {
        // The yes-to-all and no-to-all buttons are added only for the two Yes/No types.
        const bool extras = (style & kMbTypeMask) == kMbYesNoCancel || (style & kMbTypeMask) == kMbYesNo;
        switch (style & kMbTypeMask) {
            case kMbOkCancel:
                AddButton(kIdOk, kCapOk), AddButton(kIdCancel, kCapCancel);
                break;
            case kMbAbortRetryIgnore:
                AddButton(kIdAbort, kCapAbort), AddButton(kIdRetry, kCapRetry),
                    AddButton(kIdIgnore, kCapIgnore);
                break;
            case kMbYesNoCancel:
            case kMbYesNo:
                AddButton(kIdYes, kCapYes);
                if (extras && (style & kMbYesToAll))
                    AddButton(kIdYesToAll, kCapYesToAll);
                AddButton(kIdNo, kCapNo);
                if (extras && (style & kMbNoToAll))
                    AddButton(kIdNoToAll, kCapNoToAll);
                if ((style & kMbTypeMask) == kMbYesNoCancel)
                    AddButton(kIdCancel, kCapCancel);
                break;
            case kMbRetryCancel:
                AddButton(kIdRetry, kCapRetry), AddButton(kIdCancel, kCapCancel);
                break;
            case kMbCancelTryContinue:
                AddButton(kIdCancel, kCapCancel), AddButton(kIdTryAgain, kCapTryAgain),
                    AddButton(kIdContinue, kCapContinue);
                break;
            case kMbContinueAbort:
                AddButton(kIdContinue, kCapContinue), AddButton(kIdAbort, kCapAbort);
                break;
            case kMbSkipSkipAllCancel:
                AddButton(kIdSkip, kCapSkip), AddButton(kIdSkipAll, kCapSkipAll),
                    AddButton(kIdCancel, kCapCancel);
                break;
            case kMbIgnoreIgnoreAllCancel:
                AddButton(kIdIgnore, kCapIgnore), AddButton(kIdIgnoreAll, kCapIgnoreAll),
                    AddButton(kIdCancel, kCapCancel);
                break;
            default:
                AddButton(kIdOk, kCapOk);
                break;
        }
    }
    // Help and Report come after the type's buttons and count toward the default index.
    if (style & kMbHelp)
        AddButton(kIdHelp, kCapHelp);
    if (m_params.reportCallback) {
        AddButton(kIdReport, kCapReport);
        if (!m_params.reportCaption.empty())
            m_buttons.back().caption = m_params.reportCaption;
    }

    const size_t wanted = (style & kMbDefButtonMask) >> 8;
    // Bits 8 to 11 give the index: kMbDefButton3 on a two-button box falls back to the first
    // button.
    m_default = wanted < m_buttons.size() ? wanted : 0;

    // One check box; the lowest of the bits wins when several are set.
    if (style & kMbDontAskAgain)
        m_checkBit = kMbDontAskAgain, m_checkCaption = Caption(kCapDontAsk);
    else if (style & kMbDontTellAgain)
        m_checkBit = kMbDontTellAgain, m_checkCaption = Caption(kCapDontTell);
    else if (style & kMbDontShowAgain)
        m_checkBit = kMbDontShowAgain, m_checkCaption = Caption(kCapDontShow);
}

std::string MessageBoxModel::Caption(CaptionKind kind) const {
    // A custom caption is used only when custom captions are switched on and that entry is not
    // empty.
    if (m_params.useCustomCaptions && !m_params.captions[kind].empty())
        return m_params.captions[kind];
    return DefaultCaption(kind);
}

void MessageBoxModel::AddButton(int id, CaptionKind kind) {
    m_buttons.push_back({id, Caption(kind)});
}

const MessageBoxModel::Button* MessageBoxModel::FindButton(int id) const {
    for (const Button& button : m_buttons)
        if (button.id == id)
            return &button;
    return nullptr;
}

std::string MessageBoxModel::CaptionOf(int id) const {
    const Button* button = FindButton(id);
    return button ? button->caption : std::string();
}

std::optional<int> MessageBoxModel::RememberedAnswer() const {
    // Nothing is read unless the box has a check box, a key and a store.
    if (!m_checkBit || m_params.rememberKey.empty() || !m_params.answerStore)
        return std::nullopt;
    const std::optional<uint32_t> stored = m_params.answerStore->ReadAnswer(m_params.rememberKey);
    // A stored value without any remember bit is ignored; otherwise the whole value, bits
    // included, is the result.
    if (!stored || !(*stored & kMbRememberMask))
        return std::nullopt;
    return static_cast<int>(*stored);
}

std::string MessageBoxModel::DisabledTitle(int seconds) const {
    return m_title + " " + std::to_string(seconds);
}

// With a Cancel button Esc returns Cancel; a box with only OK returns OK; any other box stays
// open.
std::optional<int> MessageBoxModel::CancelResult() const {
    if (HasCancel())
        return kIdCancel;
    if (OnlyOk())
        return kIdOk;
    return std::nullopt;
}

std::optional<int> MessageBoxModel::PressResult(int id, bool checked, bool byTimeout) const {
    if (id == kIdCancel)
        return CancelResult();
    // Help and Report act without closing, and ids the box does not have are ignored.
    if (id == kIdHelp || id == kIdReport || !FindButton(id))
        return std::nullopt;
    // Yes (6) with "Don't ask me again" ticked gives 0x1000006; a press by the count-down adds
    // 0x80000000.
    uint32_t result = static_cast<uint32_t>(id);
    if (checked && m_checkBit)
        result |= m_checkBit;
    if (byTimeout)
        result |= kMbTimeout;
    return static_cast<int>(result);
}

void MessageBoxModel::Remember(int result) const {
    if (!m_checkBit || m_params.rememberKey.empty() || !m_params.answerStore)
        return;
    // The time-out bit is cleared first, and ButtonIdOf keeps the low 16 bits to spot a Cancel,
    // which is never stored.
    const uint32_t value = static_cast<uint32_t>(result) & ~kMbTimeout;
    if (ButtonIdOf(static_cast<int>(value)) == kIdCancel)
        return;
    m_params.answerStore->WriteAnswer(m_params.rememberKey, value);
}

std::string MessageBoxModel::CopyText() const {
    // Title, message and buttons each sit between lines of dashes; every caption loses its '&' and
    // is followed by three spaces, as in "Yes   No   ".
    std::string text = kRule + m_title + "\r\n" + kRule + m_text + "\r\n" + kRule;
    for (const Button& button : m_buttons)
        text += StripAmpersands(button.caption) + "   ";
    return text + "\r\n" + kRule;
}

int MessageBoxModel::WrapWidth(int screenWidth, int iconWidth) const {
    int width;
    // On a 1920-pixel screen with a 32-pixel icon, the two-tone width is 960 - 10 - 48 = 902 and
    // the narrow width is 640 - 48 = 592.
    if (m_params.options & MESSAGE_BOX_PARAMS::kOptionNarrow)
        width = screenWidth / 3;
    else if (m_params.options & MESSAGE_BOX_PARAMS::kOptionTwoTone)
        width = screenWidth / 2 - 10;
    else
        width = screenWidth / 2 + 80;
    // The icon takes its width plus 16 pixels of the line.
    if (iconWidth > 0)
        width -= iconWidth + 16;
    return width;
}

}  // namespace controls
