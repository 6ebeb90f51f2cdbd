/*
 * Checks the pure mapping from a flag word to dialog controls and back, and the preview text.
 * ControlsFor chooses the compression setting and the check-box states; FlagsOf turns them back
 * into flags, dropping 0x04 in every case and all check-box bits under compression.
 */
#include "shell/model/CssFormattingOptionsModel.h"

#include <gtest/gtest.h>

namespace {

using Model = CCssFormattingOptionsModel;

TEST(FormattingOptions, FlagsSelectControlsThatGiveTheFlagsBackWithoutStripComments) {
    const struct {
        int32_t flags;
        Model::Compression compression;
        int32_t back;
    } cases[] = {
        {0x39, Model::kNoCompression, 0x39},       {0x3D, Model::kNoCompression, 0x39},
        {0x02, Model::kNoCompression, 0x02},       {0x04, Model::kNoCompression, 0x00},
        {0x40, Model::kReadableCompression, 0x40}, {0x7F, Model::kReadableCompression, 0x40},
        {0x80, Model::kHighCompression, 0xC0},     {0xC0, Model::kHighCompression, 0xC0},
    };
    // Worked cases: 0x3D loses its 0x04 and comes back as 0x39; 0x7F holds 0x40, so it counts as
    // readable and comes back as 0x40 alone; 0x80 without 0x40 still counts as high and comes back
    // as 0xC0; 0x04 alone gives 0.
    for (const auto& c : cases) {
        const Model::Controls controls = Model::ControlsFor(c.flags);
        EXPECT_EQ(controls.compression, c.compression) << c.flags;
        // The check boxes are enabled only when there is no compression.
        EXPECT_EQ(controls.ChecksEnabled(), c.compression == Model::kNoCompression) << c.flags;
        EXPECT_EQ(Model::FlagsOf(controls), c.back) << c.flags;
    }
    // 0x39: "Indent Properties", "New Line After Selectors", "Space Rules", "Space Comments".
    const Model::Controls controls = Model::ControlsFor(0x39);
    const bool expected[Model::kCheckCount] = {false, true, true, true, true};
    for (int i = 0; i < Model::kCheckCount; ++i)
        EXPECT_EQ(controls.checked[i], expected[i]) << Model::CheckLabel(i);
}

TEST(FormattingOptions, PreviewIsTheSampleWrittenWithTheFlags) {
    // With 0xC0 the sample comes out as one line with no comments and no spaces.
    EXPECT_EQ(Model::PreviewText(0xC0, nullptr, nullptr),
              "@media screen and (max-device-width: 480px){.class{background:#000}}.rule-1-selector,"
              "rule-1-selector-more[lang|=en]{width:100px;margin:10px 20px 30px 40px}.rule-2-selector,"
              "rule-2-selector-more{color:red;padding:10px 20px 30px 40px}");
    // With only 0x02 the comments stay, each selector goes on its own line, and properties are not
    // indented.
    const std::string spread = Model::PreviewText(0x02, nullptr, nullptr);
    EXPECT_NE(spread.find("/* Some Comment */\n.rule-1-selector,\nrule-1-selector-more[lang|=en] {\n"
                          "/* Comment In Rule */\n/* Another Comment In Rule */\nwidth: 100px;\n"),
              std::string::npos)
        << spread;
}

}  // namespace
