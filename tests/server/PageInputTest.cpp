// What the server takes from a page: the parse of its text, a connect's site and style sheets.
#include "server/PageInput.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

// Parses text that each caller here expects to be a message; a failed parse marks the test failed
// but still returns the root, so the checks after it run on whatever Parse left there.
Json::Value Context(const std::string& text) {
    Json::Value root;
    EXPECT_TRUE(PageInput::Parse(text, root)) << text;
    return root;
}

// A string holding commas and brackets parses as one value, so the limit counts parsed values and
// not separator characters; nesting far past the reader's depth is refused as a whole.
TEST(PageInputTest, TextIsAMessageOnlyWhenItParsesWithinBounds) {
    struct Case {
        std::string text;
        bool message;
    } cases[] = {
        {R"({"event":"connect","context":{}})", true},
        {"[1,2]", true},
        {"not json", false},
        {"", false},
        {std::string(100000, '[') + std::string(100000, ']'), false},         // deeper than the reader goes
        {"[" + std::string(PageInput::kMaxMessageValues, ',') + "]", false},  // more values than a page sends
        {R"(["a,b,c,{,[", 1])", true},  // separators inside strings are no values
    };
    for (const Case& c : cases) {
        Json::Value root;
        // Only the first 40 characters go into a failure message, since one case is 200000
        // characters long.
        EXPECT_EQ(PageInput::Parse(c.text, root), c.message) << c.text.substr(0, 40);
    }
}

// Text gives scalars as their text, 12 as "12" and true as "true", and objects and arrays as empty
// text; Member gives null both for an absent key and for a parent that is not an object.
TEST(PageInputTest, MembersAndTheirText) {
    const Json::Value root = Context(R"({"s":"x","n":12,"b":true,"o":{},"a":[1]})");
    EXPECT_EQ(PageInput::Text(PageInput::Member(root, "s")), "x");
    EXPECT_EQ(PageInput::Text(PageInput::Member(root, "n")), "12");
    EXPECT_EQ(PageInput::Text(PageInput::Member(root, "b")), "true");
    EXPECT_EQ(PageInput::Text(PageInput::Member(root, "o")), "");
    EXPECT_EQ(PageInput::Text(PageInput::Member(root, "a")), "");
    EXPECT_TRUE(PageInput::Member(root, "missing").isNull());
    EXPECT_TRUE(PageInput::Member(PageInput::Member(root, "a"), "s").isNull());  // not an object
}

// Lower-casing runs first, so "Site.TEST%41" becomes "site.test%41" and only then is %41 decoded
// to a capital A, giving "site.testA"; the protocol loses its colons and its case.
TEST(PageInputTest, SiteIsLowerCasedBeforeItIsDecoded) {
    const Json::Value context = Context(R"({"base":"Site.TEST%41","protocol":"HTTPS::"})");
    EXPECT_EQ(PageInput::SiteBase(context), "site.testA");
    EXPECT_EQ(PageInput::SiteProtocol(context), "https");
    EXPECT_EQ(PageInput::SiteBase(Context("{}")), "");
}

// Object keys are folders and their lists are file names, joined without the leading slash
// ("/css/" and "a.css" give "css/a.css"); a repeated name is kept once and an empty one dropped. A
// list of lists is read too, skipping entries that are not lists, and a plain string is accepted
// with no sheets. A parent step, an encoded NUL or a folder key with a colon refuses the whole
// call.
TEST(PageInputTest, SheetsAreDecodedTrimmedAndChecked) {
    struct Case {
        const char* css;
        bool accepted;
        std::vector<std::string> paths;
    } cases[] = {
        {R"({"/css/":["a.css","b.css?x=1","a.css"],"/":[""]})", true, {"css/a.css", "css/b.css?x=1"}},
        {R"([["x%2Fy.css"],"not a list"])", true, {"x/y.css"}},
        {R"("no sheets")", true, {}},
        {R"({"/css/":["../secret.css"]})", false, {}},
        {R"({"/css/":["a%00.css"]})", false, {}},
        {R"({"c:":["x.css"]})", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        EXPECT_EQ(PageInput::CollectSheets(Context(c.css), paths), c.accepted) << c.css;
        if (c.accepted) {
            EXPECT_EQ(paths, c.paths) << c.css;
        }
    }
    // Builds kMaxSheetsPerConnect + 1 distinct names, "0.css" upward, under "/", one more than a
    // connect may carry.
    std::string many = "{\"/\":[";
    for (size_t i = 0; i <= PageInput::kMaxSheetsPerConnect; ++i)
        many += (i ? ",\"" : "\"") + std::to_string(i) + ".css\"";
    std::vector<std::string> paths;
    EXPECT_FALSE(PageInput::CollectSheets(Context(many + "]}"), paths));
}

}  // namespace
