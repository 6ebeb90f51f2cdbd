#include "css/CssValueTokens.h"

#include <gtest/gtest.h>

#include "css/CssColors.h"
#include "css/CssNodes.h"
#include "css/CssWriter.h"

namespace {

std::string Tokens(const std::string& value, const CssColorList* colors = nullptr) {
    std::vector<css_attribute_part_tag*> tokens;
    TokenizeCssValue(value, tokens, colors);
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        out += (i ? " " : "") + std::to_string(tokens[i]->type) + ":" + tokens[i]->text;
        if (!tokens[i]->arg.empty())
            out += "/" + tokens[i]->arg;
    }
    ClearCssValueTokens(tokens);
    return out;
}

}  // namespace

TEST(CssValueTokens, Cases) {
    const struct {
        const char* value;
        const char* tokens;
    } cases[] = {
        {"1PX solid RGB( 0, 0, 0 )", "15:1 26:solid 21:0,0,0"},
        {"-2.5% , #ab", "13:-2.5 2:, 20:ab"},
        {".5em", "26:.5em"},
        {"url( a b.png )", "17:ab.png"},
        // Only the exact keyword or a name with its '(' is read as the construct.
        {"rgbx rgbaFoo transparentFade urlFade rgb (1,2,3)",
         "26:rgbx 26:rgbaFoo 26:transparentFade 26:urlFade 21:1,2,3"},
        {"rgb 1px transparent, transparent)", "26:rgb 15:1 23:transparent 2:, 23:transparent 26:)"},
        {"rgba( 0 ,0, 0, .5) red", "22:0,0,0,.5 26:red"},
        {"Transparent, transparent", "23:Transparent 2:, 23:transparent"},
        {"1cm 2EM 3ex 4in 5mm 6pc 7pt 8", "7:1 8:2 9:3 10:4 11:5 12:6 14:7 6:8"},
        {"#", "20:"},
        {"  ", ""},
        {"\"Bob's Font\", serif", "26:\"Bob's Font\" 2:, 26:serif"},
        // Units other than the nine travel with the number as written.
        {"1rem .3s 0.3S 90deg 1e3 100vh", "6:1/rem 26:.3s 6:0.3/S 6:90/deg 6:1/e3 6:100/vh"},
        {"calc(100% - 10px)", "26:calc(100% 26:- 15:10 26:)"},
        // Bare and unclosed url stay words.
        {"url", "26:url"},
        {"url x", "26:url 26:x"},
        {"url(a.png", "26:url(a.png"},
        {"url(a b.png) no-repeat", "17:ab.png 26:no-repeat"},
        // Blanks inside quotes stay; a quoted ')' does not close url().
        {"url(\"my file.png\")", "17:\"my file.png\""},
        {"url( 'a)b c.png' )", "17:'a)b c.png'"},
        // rgb() without commas keeps single blanks.
        {"rgb(0  0 0 / 50%)", "21:0 0 0 / 50%"},
        {"rgb", "26:rgb"},
        // Math functions keep the blanks around their operators.
        {"rgb(0, calc(10 + 5), 0)", "21:0,calc(10 + 5 2:, 6:0 26:)"},
        {"rgba(0,0,calc( 1px  -  -2px ),.5)", "22:0,0,calc(1px - -2px 2:, 26:.5)"},
        // A backslash hack right after a number or colour travels with it.
        {"1px\\9 #000\\9 100%\\9 0\\9 rgb(1,2,3)\\9 url(a)\\9 1rem\\9",
         "15:1/\\9 20:000/\\9 13:100/\\9 6:0/\\9 21:1,2,3/\\9 17:a/\\9 6:1/rem\\9"},
        // Escapes inside quotes do not end the string.
        {"\"a\\\" b\" c", "26:\"a\\\" b\" 26:c"},
        {"'Times New Roman',serif", "26:'Times New Roman' 2:, 26:serif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.value), c.tokens) << c.value;
}

TEST(CssValueTokens, NamedColoursNeedTheList) {
    CssColorList list;
    auto e = std::make_unique<CssColorEntry>();
    e->name = "Red";
    e->lowerName = "red";
    list.index.emplace("red", 0);
    list.entries.push_back(std::move(e));
    EXPECT_EQ(Tokens("RED reddish", &list), "24:RED 26:reddish");
    EXPECT_EQ(Tokens("RED reddish"), "26:RED 26:reddish");
}

TEST(CssValueTokens, DeclarationTokensAreReadOnFirstUseAndWrittenAlike) {
    // A declaration's value is written straight from its text until its tokens are asked for;
    // both ways give the same text, and the tokens are those the value reads as.
    CssColorList list;
    auto e = std::make_unique<CssColorEntry>();
    e->name = "Red";
    e->lowerName = "red";
    list.index.emplace("red", 0);
    list.entries.push_back(std::move(e));
    const char* const values[] = {
        "1PX solid RGB( 0, 0, 0 )",
        "RED reddish , #ab\\9",
        "url( 'a)b c.png' ) no-repeat, url(x",
        "rgba(0,0,calc( 1px  -  -2px ),.5) rgb(0  0 0 / 50%)",
        "1rem .3s 0.3S 90deg 1e3 100vh 7Pt -2.5%\\9",
        "Transparent transparentFade \"a\\\" b\" 'Times New Roman',serif",
        "",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        css_attribute_tag d;
        d.name = "x";
        SetCssDeclarationValue(value, &d, &list);
        ASSERT_NE(d.parts.DeferredText(), nullptr);
        const std::string written = FormatCssValue(&d);
        ASSERT_NE(d.parts.DeferredText(), nullptr);  // writing reads no tokens
        std::string tokens;
        for (size_t i = 0; i < d.parts.size(); ++i) {
            tokens += (i ? " " : "") + std::to_string(d.parts[i]->type) + ":" + d.parts[i]->text;
            if (!d.parts[i]->arg.empty())
                tokens += "/" + d.parts[i]->arg;
        }
        EXPECT_EQ(d.parts.DeferredText(), nullptr);
        EXPECT_EQ(tokens, Tokens(value, &list));
        EXPECT_EQ(FormatCssValue(&d), written);
    }
}

TEST(CssValueTokens, DeclarationTokensCanBeReplaced) {
    css_attribute_tag d;
    SetCssDeclarationValue("1px red", &d, nullptr);
    ASSERT_EQ(d.parts.size(), 2u);
    // A new value drops the tokens read before; the list also serves as the vector it holds.
    SetCssDeclarationValue("2em", &d, nullptr);
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0]->type, CSS_VALUE_EM);
    TokenizeCssValue("#fff, 3pt", d.parts, nullptr);
    ASSERT_EQ(d.parts.size(), 3u);
    EXPECT_EQ(FormatCssValue(&d), "#fff , 3pt");
    EXPECT_EQ(d.value, "2em");  // tokens set by hand are written, not the value
}
