/*
 * Translates between the formatting bit mask and the dialog's controls: five check boxes and a
 * three-way compression choice. It also renders a fixed CSS sample with a given mask for the
 * preview. ControlsFor and FlagsOf are not exact inverses. Any compression choice yields a fixed
 * mask that drops the check-box bits, even though ControlsFor still reads them out of such a mask.
 */
#include "shell/model/CssFormattingOptionsModel.h"

#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

struct Check {
    const char* label;
    int32_t bit;
};

// The order here is the dialog's order of check boxes, not the bit order. CheckLabel and CheckBit
// index this array without a range check, so index must be 0 to kCheckCount-1.
constexpr Check kChecks[CCssFormattingOptionsModel::kCheckCount] = {
    {"Selector On New Line", CSS_FORMAT_SELECTOR_ON_NEW_LINE},
    {"Indent Properties", CSS_FORMAT_INDENT_PROPERTIES},
    {"New Line After Selectors", CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE},
    {"Space Rules", CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES},
    {"Space Comments", CSS_FORMAT_EXTRA_LINE_BETWEEN_COMMENTS}};

constexpr int32_t kReadable = CSS_FORMAT_COMPRESS;
constexpr int32_t kHigh = CSS_FORMAT_COMPRESS | CSS_FORMAT_COMPRESS_HIGH;

}  // namespace

const char* CCssFormattingOptionsModel::CheckLabel(int index) {
    return kChecks[index].label;
}

int32_t CCssFormattingOptionsModel::CheckBit(int index) {
    return kChecks[index].bit;
}

CCssFormattingOptionsModel::Controls CCssFormattingOptionsModel::ControlsFor(int32_t flags) {
    Controls controls;
    for (int i = 0; i < kCheckCount; ++i)
        controls.checked[i] = (flags & kChecks[i].bit) != 0;
    // High is tested first because a high mask carries the plain compression bit as well. A mask
    // with only CSS_FORMAT_COMPRESS gives readable, and one with neither bit gives no compression.
    if (flags & CSS_FORMAT_COMPRESS_HIGH)
        controls.compression = kHighCompression;
    else if (flags & CSS_FORMAT_COMPRESS)
        controls.compression = kReadableCompression;
    return controls;
}

int32_t CCssFormattingOptionsModel::FlagsOf(const Controls& controls) {
    // Any compression returns its fixed mask and ignores every checked box.
    switch (controls.compression) {
        case kReadableCompression:
            return kReadable;
        case kHighCompression:
            return kHigh;
        case kNoCompression:
            break;
    }
    int32_t flags = 0;
    for (int i = 0; i < kCheckCount; ++i)
        if (controls.checked[i])
            flags |= kChecks[i].bit;
    return flags;
}

const std::string& CCssFormattingOptionsModel::SampleText() {
    static const std::string sample =
        "@media screen and (max-device-width: 480px) {.class {background: #000;}}/*Some Comment */"
        ".rule-1-selector, rule-1-selector-more[lang|=en] { /*Comment In Rule *//*Another Comment In "
        "Rule*/ width: 100px;margin: 10px 20px 30px 40px;}.rule-2-selector, rule-2-selector-more {color: "
        "red;padding: 10px 20px 30px 40px;}";
    return sample;
}

std::string CCssFormattingOptionsModel::PreviewText(int32_t flags, const CssPropertyCatalog* catalog,
                                                    const CssColorList* colors) {
    // A fresh parser on each call, so one preview never shares state with another. The catalogue
    // and colours may be null, as the host allows.
    CCSSParser parser;
    parser.flags = flags;
    parser.catalog = catalog;
    parser.colors = colors;
    parser.root = new css_rule_tag;
    parser.ParseInto(SampleText(), parser.root);
    std::string text;
    // The text comes out laid out by the flags set on the parser above.
    parser.FormatDocument(text);
    return text;
}
