/*
 * Tests the loader that reads a CSS property catalog from XML. Options are named lists of value
 * patterns split into tokens, and properties name one or more groups of options. A property
 * element whose name holds several words shares one record under each of those names. A fixture
 * covers skipped, duplicate and empty entries, failed loads must keep the previous content, and
 * pattern words are checked one by one. The last test reloads a catalog table while a held
 * snapshot, and pointers into it, stay readable.
 */
#include "css/CssPropertyCatalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "css/CssAssets.h"
#include "tests/support/TempFolder.h"

namespace {

// Renders a value's tokens as space-separated type:text pairs, adding "/arg" only when the
// argument is non-empty; "{unit:px,em} {inherit}" is expected to give "6:{unit}/px,em
// 4:{inherit}".
std::string Tokens(const CssOptionValue& value) {
    std::string out;
    for (const auto* t : value.tokens)
        out += (out.empty() ? "" : " ") + std::to_string(t->type) + ":" + t->text +
               (t->arg.empty() ? "" : "/" + t->arg);
    return out;
}

// Collects the names through the catalog's listing call; the expectations below have them in byte
// order, so "Zindex" comes before the lower-case names.
std::vector<std::string> Names(const CssPropertyCatalog& catalog) {
    std::vector<std::string> names;
    catalog.ListCssPropertyNames(names);
    return names;
}

// The fixture packs the cases checked below: an option without a name, a repeated "length" whose
// values must be dropped, an empty option, and a tab and line break between border-style's words.
// It also has one property element naming two properties, an undefined option name, a repeated
// "color", and properties without groups or without a name.
const char* const kFixture = R"(<?xml version="1.0"?>
<css>
  <options>
    <option name="length"><value hint="size">{unit:px,em} {inherit}</value><value>{unit:%}</value></option>
    <option>skipped without a name</option>
    <option name="auto">auto {auto}</option>
    <option name="border-style" hint="style">none	solid
      dashed</option>
    <option name="length"><value>dropped duplicate</value></option>
    <option name="empty"></option>
    <option name="words"><value>a:b {url}x c</value><value></value></option>
  </options>
  <properties>
    <property name="margin margin-top"><options>length auto</options></property>
    <property name="border-style"><options>border-style undefined</options><options>border-style border-style</options></property>
    <property name="color"><options>auto</options></property>
    <property name="color Zindex"><options>length</options></property>
    <property name="no-groups"></property>
    <property><options>length</options></property>
  </properties>
</css>
)";

}  // namespace

TEST(CssPropertyCatalog, ReadsOptionsAndProperties) {
    testutil::TempFile file(kFixture);
    CssPropertyCatalog catalog;
    // Streaming ErrorText makes a failed load say why.
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog(file.Path())) << catalog.ErrorText();

    const auto& options = catalog.Options();
    ASSERT_EQ(options.count("length"), 1u);
    const auto& length = *options.at("length");
    ASSERT_EQ(length.values.size(), 2u);  // the duplicate's pattern did not reach it
    EXPECT_EQ(length.values[0]->hint, "size");
    // A {unit:...} word becomes one token whose text is "{unit}" and whose argument is the list
    // after the colon.
    EXPECT_EQ(Tokens(*length.values[0]), "6:{unit}/px,em 4:{inherit}");
    EXPECT_EQ(Tokens(*length.values[1]), "6:{unit}/%");

    const auto& style = *options.at("border-style");
    // Plain text outside <value> elements splits on blanks (tab and newline included) into one
    // value per word, so "none solid dashed" gives three values, each carrying the option's hint.
    ASSERT_EQ(style.values.size(), 3u);
    EXPECT_EQ(Tokens(*style.values[2]), "26:dashed");
    EXPECT_EQ(style.values[2]->hint, "style");
    // "auto {auto}" gives two values, the second holding only the {auto} token.
    EXPECT_EQ(Tokens(*options.at("auto")->values[1]), "3:{auto}");
    // An option with no content is not stored at all.
    EXPECT_EQ(options.count("empty"), 0u);
    const auto& words = *options.at("words");
    // Inside one <value> the words stay in one value; "a:b" splits into text and argument, and
    // "{url}x" keeps only "{url}".
    EXPECT_EQ(Tokens(*words.values[0]), "26:a/b 17:{url} 26:c");
    // An empty <value> still yields a value, with no tokens.
    EXPECT_TRUE(words.values[1]->tokens.empty());

    // Neither "no-groups" nor the nameless property appears in the listing.
    EXPECT_EQ(Names(catalog),
              (std::vector<std::string>{"Zindex", "border-style", "color", "margin", "margin-top"}));
    const CssPropertyDef* margin = catalog.FindCssPropertyDef("margin");
    ASSERT_NE(margin, nullptr);
    EXPECT_EQ(margin, catalog.FindCssPropertyDef("margin-top"));  // one record, two names
    // refCount counts the names sharing the record: 2 here, for margin and margin-top.
    EXPECT_EQ(margin->refCount, 2);
    ASSERT_EQ(margin->groups.size(), 1u);
    EXPECT_EQ(margin->groups[0]->optionNames, (std::vector<std::string>{"length", "auto"}));
    // Groups keep the option names and resolve each one to a pointer owned by the Options map.
    EXPECT_EQ(margin->groups[0]->options[0], options.at("length").get());

    const CssPropertyDef* border = catalog.FindCssPropertyDef("border-style");
    ASSERT_EQ(border->groups.size(), 2u);
    EXPECT_EQ(border->groups[0]->optionNames, std::vector<std::string>{"border-style"});  // undefined skipped
    // Naming an option twice in one group keeps both entries.
    EXPECT_EQ(border->groups[1]->options.size(), 2u);

    // The first "color" wins; "Zindex" still gets the second record.
    EXPECT_EQ(catalog.FindCssPropertyDef("color")->groups[0]->optionNames, std::vector<std::string>{"auto"});
    // Zindex gets a record of its own with refCount 1, even though its sibling name lost to the
    // earlier "color".
    EXPECT_EQ(catalog.FindCssPropertyDef("Zindex")->refCount, 1);
    // Lookup is case-sensitive.
    EXPECT_EQ(catalog.FindCssPropertyDef("MARGIN"), nullptr);
    // A property with no <options> group is not registered.
    EXPECT_EQ(catalog.FindCssPropertyDef("no-groups"), nullptr);
}

// Every failing load here (wrong root, truncated XML, missing file, deep nesting, an endless
// device) must leave the names of the last good load in place.
TEST(CssPropertyCatalog, FailedLoadsKeepTheContent) {
    testutil::TempFile good(kFixture);
    testutil::TempFile wrongRoot("<catalog><properties/></catalog>");
    testutil::TempFile broken("<css><options>");
    testutil::TempFile other(
        "<css><options><option name='x'>a</option></options>"
        "<properties><property name='b a'><options>x</options></property></properties></css>");
    CssPropertyCatalog catalog;
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog(good.Path()));
    const auto before = Names(catalog);

    EXPECT_FALSE(catalog.LoadCssPropertyCatalog(wrongRoot.Path()));
    EXPECT_EQ(catalog.ErrorText(), "the xml root node `css` node was not found");
    EXPECT_EQ(Names(catalog), before);
    EXPECT_FALSE(catalog.LoadCssPropertyCatalog(broken.Path()));
    EXPECT_FALSE(catalog.ErrorText().empty());
    EXPECT_FALSE(catalog.LoadCssPropertyCatalog("/nonexistent/css-properties.xml"));
    EXPECT_EQ(Names(catalog), before);
    // Nesting too deep for the parser's stack, and a device that never ends.
    std::string deep = "<css>";
    // 200000 unclosed elements must be rejected with an error mentioning "levels deep".
    for (int i = 0; i < 200000; ++i)
        deep += "<options>";
    testutil::TempFile tooDeep(deep);
    EXPECT_FALSE(catalog.LoadCssPropertyCatalog(tooDeep.Path()));
    EXPECT_NE(catalog.ErrorText().find("levels deep"), std::string::npos) << catalog.ErrorText();
    // Measured as parsed: line ends made LF shift what a UTF-8 lead byte takes with it, here the
    // '<' of every end tag.
    std::string shifted = "<?xml version=\"1.0\"?><css>";
    // Each repeat is expected to nest rather than close, so 50000 of them must reach the same
    // depth error.
    for (int i = 0; i < 50000; ++i)
        shifted += "<o>\xe0\r\n</o>";
    testutil::TempFile shiftedDeep(shifted);
    EXPECT_FALSE(catalog.LoadCssPropertyCatalog(shiftedDeep.Path()));
    EXPECT_NE(catalog.ErrorText().find("levels deep"), std::string::npos) << catalog.ErrorText();
    // /dev/zero never reaches an end of file, so the load has to return false rather than read
    // forever.
    EXPECT_FALSE(catalog.LoadCssPropertyCatalog("/dev/zero"));
    EXPECT_EQ(Names(catalog), before);

    // A good load replaces everything; loading again and clearing frees shared records once.
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog(other.Path()));
    // The replacement holds only the second file's names, and "b a" registers both words.
    EXPECT_EQ(Names(catalog), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog(good.Path()));
    catalog.ClearCssPropertyCatalog();
    EXPECT_TRUE(Names(catalog).empty());
}

TEST(CssPropertyCatalog, PatternWords) {
    // Expected kind, text and argument per word: a colon splits text from argument at its last
    // occurrence ("a:b:c" gives "a:b" and "c"), a brace left open is a plain word, and text after
    // a closing brace is dropped.
    const struct {
        const char* word;
        int32_t kind;
        const char* text;
        const char* arg;
    } cases[] = {
        {"{unit:px,em,%}", 6, "{unit}", "px,em,%"},
        {"{unit}", 6, "{unit}", ""},
        {"{none}", 1, "{none}", ""},
        {"{color}", 19, "{color}", ""},
        {"{url}x", 17, "{url}", ""},
        {"{auto}", 3, "{auto}", ""},
        {"{inherit}", 4, "{inherit}", ""},
        {"a:b:c", 26, "a:b", "c"},
        {"solid", 26, "solid", ""},
        {"{open", 26, "{open", ""},
    };
    for (const auto& c : cases) {
        css_attribute_part_tag* t = MakeCssPatternToken(c.word);
        EXPECT_EQ(t->type, c.kind) << c.word;
        EXPECT_EQ(t->text, c.text) << c.word;
        EXPECT_EQ(t->arg, c.arg) << c.word;
        // The token is heap-allocated and owned by the caller.
        delete t;
    }
}

// The table starts with an empty catalog; each successful Reload builds a new catalog and swaps it
// in.
TEST(CssAssetTable, ReloadSwapsAFreshTableAndKeepsSnapshots) {
    testutil::TempFile first(
        "<css><options><option name='x'>a</option></options>"
        "<properties><property name='one'><options>x</options></property></properties></css>");
    testutil::TempFile second(
        "<css><options><option name='y'>b</option></options>"
        "<properties><property name='two'><options>y</options></property></properties></css>");
    CssCatalogTable table = MakeCssCatalogTable();
    EXPECT_EQ(table.Get()->FindCssPropertyDef("one"), nullptr);
    ASSERT_TRUE(table.Reload(first.Path()));
    // This snapshot keeps the first catalog alive across the next reload.
    auto held = table.Get();
    const CssPropertyDef* one = held->FindCssPropertyDef("one");
    ASSERT_NE(one, nullptr);
    const CssOption* option = one->groups[0]->options[0];

    ASSERT_TRUE(table.Reload(second.Path()));
    // The reader's snapshot and the pointers into it are still valid.
    EXPECT_EQ(option->values[0]->tokens[0]->text, "a");
    EXPECT_NE(table.Get()->FindCssPropertyDef("two"), nullptr);
    EXPECT_EQ(table.Get()->FindCssPropertyDef("one"), nullptr);

    // A failed reload keeps the current catalog and records why in LastError.
    EXPECT_FALSE(table.Reload("/nonexistent/css-properties.xml"));
    EXPECT_FALSE(table.LastError().empty());
    EXPECT_NE(table.Get()->FindCssPropertyDef("two"), nullptr);

    // The colour table behaves the same way: with no successful load, its entries stay empty.
    CssColorTable colors = MakeCssColorTable();
    EXPECT_FALSE(colors.Reload("/nonexistent/css-colors.dat"));
    EXPECT_TRUE(colors.Get()->entries.empty());
}
