/*
 * Checks the window-free rules behind the hover button and the hyperlink: which image shows for
 * each pressed and hovered state, which colour each link state takes, and which addresses may be
 * opened.
 */
#include "controls/model/LinkControls.h"

#include <gtest/gtest.h>

namespace {

using controls::HoverImage;

TEST(LinkControlsTest, HoverImageByState) {
    // Pressed wins over hover: with the first argument true, the pressed image shows whatever the
    // second is.
    EXPECT_EQ(controls::HoverImageFor(false, false), HoverImage::Normal);
    EXPECT_EQ(controls::HoverImageFor(false, true), HoverImage::Hovered);
    EXPECT_EQ(controls::HoverImageFor(true, true), HoverImage::Pressed);
    EXPECT_EQ(controls::HoverImageFor(true, false), HoverImage::Pressed);
}

TEST(LinkControlsTest, HyperLinkColourByStateIsRedBlueAndDarkBlue) {
    // The first flag, alone or with the second, gives red. Only the second flag alone gives the
    // dark blue.
    EXPECT_EQ(controls::HyperLinkColor(false, false), controls::MakeColorRef(0, 0, 255));
    EXPECT_EQ(controls::HyperLinkColor(true, false), controls::MakeColorRef(255, 0, 0));
    EXPECT_EQ(controls::HyperLinkColor(true, true), controls::MakeColorRef(255, 0, 0));
    EXPECT_EQ(controls::HyperLinkColor(false, true), controls::MakeColorRef(0x05, 0x22, 0x8F));
}

TEST(LinkControlsTest, OnlyHttpAndHttpsAddressesOpen) {
    struct Case {
        const char* address;
        bool opens;
    };
    // Only http or https in any letter case, followed by a host, passes. An empty host, other
    // schemes, a bare host name, and any space or line break are refused.
    const Case cases[] = {
        {"http://www.example.com/", true},
        {"https://example.com/a?b=c#d", true},
        {"HTTPS://Example.com", true},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"--help", false},
        {"www.example.com", false},
        {"http://example.com/ --new-window", false},
        {"http://example.com/\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controls::IsOpenableLink(c.address), c.opens) << c.address;
}

}  // namespace
