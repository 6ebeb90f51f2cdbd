// After every change of the document the pages show what the document says: the grid's
// previews and removals, as the page script applies them, leave a page's copy of the sheet equal
// to the saved sheet loaded fresh.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "css/CssRuleIndex.h"
#include "server/PageMessages.h"
#include "tests/views/GridTestSupport.h"

namespace {

using namespace gridtest;

// A page's copy of one sheet: its style rules in the order of the sheet, each with the
// selector texts around it and the declarations the page shows; the blocks around a rule only
// gate it, so the order of all style rules gives the cascade. As the page script does: a
// preview replaces a rule's declarations, inserts a rule the copy lacks after its neighbour
// and takes out one switched off; a removed rule is taken out; removed declarations are left to
// the preview of their rule that follows.
class PageCopy : public IGridPreview {
public:
    struct Rule {
        std::string rules;  // the "rules" member as written
        std::string text;
    };
    using Rules = std::vector<Rule>;

    bool PreviewCss(SessionId, const std::string& path, const css_node_tag* node) override {
        Json::Value message;
        if (PageMessages::Preview(path, node, false, message))
            Apply(message["context"], rules);
        return true;
    }
    bool PreviewCssRules(SessionId, const std::string& path,
                         const std::vector<const css_node_tag*>& nodes) override {
        const CssRuleIndex facts = CssRuleIndex::Read(nodes, false);
        for (const css_node_tag* node : nodes) {
            Json::Value message;
            if (PageMessages::Preview(path, node, false, message, &facts))
                Apply(message["context"], rules);
        }
        return true;
    }
    bool CssRemove(SessionId, const std::string& path, const css_node_tag* node) override {
        Json::Value message;
        if (!CssRuleIndex::InWrittenSheet(node) || !PageMessages::CssRemove(path, node, message))
            return true;
        const Json::Value& context = message["context"];
        if (context["type"] != "rule" || !StyleRule(context))
            return true;
        const std::vector<size_t> all = Namesakes(rules, context["rules"]);
        const size_t index = context["index"].asUInt();
        if (all.size() >= context["count"].asUInt() && index < all.size())
            rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(all[index]));
        return true;
    }

    // The copy a page has of the sheet written as css, loaded fresh.
    static Rules Fresh(const std::string& css) {
        CCSSParser sheet;
        sheet.Parse(nullptr, css);
        Rules fresh;
        std::function<void(const css_node_tag*)> walk = [&](const css_node_tag* parent) {
            for (const css_node_tag* child : CssChildrenOf(parent)) {
                if (child->type != CSS_NODE_RULE)
                    continue;
                Json::Value message;
                // A rule switched off is a comment to the browser.
                if (PageMessages::Preview("main.css", child, false, message) &&
                    StyleRule(message["context"]) && message["context"]["live"].asBool())
                    fresh.push_back(
                        {PageMessages::Write(message["context"]["rules"]), Text(message["context"])});
                walk(child);
            }
        };
        walk(sheet.root);
        return fresh;
    }
    // The rules in order, one per line.
    static std::string Shown(const Rules& rules) {
        std::string out;
        for (const Rule& rule : rules)
            out += rule.rules + " {" + rule.text + "}\n";
        return out;
    }

    Rules rules;

private:
    static bool StyleRule(const Json::Value& context) {
        const Json::Value& texts = context["rules"];
        return texts.isArray() && !texts.empty() && texts[texts.size() - 1].asString().rfind('@', 0) != 0;
    }
    static std::string Text(const Json::Value& context) {
        std::string text;
        for (const Json::Value& property : context["properties"])
            text += property["name"].asString() + ":" + property["value"].asString() + ";";
        return text;
    }
    static std::vector<size_t> Namesakes(const Rules& rules, const Json::Value& texts) {
        const std::string wanted = PageMessages::Write(texts);
        std::vector<size_t> at;
        for (size_t i = 0; i < rules.size(); ++i)
            if (rules[i].rules == wanted)
                at.push_back(i);
        return at;
    }
    // The position in the copy of the neighbour that place names, or -1.
    static long Find(const Rules& rules, const Json::Value& place) {
        if (!place.isObject())
            return -1;
        const std::vector<size_t> all = Namesakes(rules, place["rules"]);
        const size_t index = place["index"].asUInt();
        return index < all.size() ? static_cast<long>(all[index]) : -1;
    }
    static void Apply(const Json::Value& context, Rules& into) {
        if (!StyleRule(context))
            return;
        const std::vector<size_t> all = Namesakes(into, context["rules"]);
        const size_t index = context["index"].asUInt();
        const size_t count = context["count"].asUInt();
        if (!context["live"].asBool()) {
            if (all.size() > count && index < all.size())
                into.erase(into.begin() + static_cast<std::ptrdiff_t>(all[index]));
            return;
        }
        const Rule rule{PageMessages::Write(context["rules"]), Text(context)};
        if (all.size() < count) {
            long at = Find(into, context["after"]);
            if (at >= 0)
                ++at;
            else if ((at = Find(into, context["before"])) < 0)
                at = static_cast<long>(into.size());
            into.insert(into.begin() + at, rule);
            return;
        }
        if (index < all.size())
            into[all[index]].text = rule.text;
    }
};

TEST(GridPagesFollow, EveryChangeLeavesThePagesAsTheDocumentSays) {
    const std::string saved =
        "a { color: red; font-weight: 700; }\n@media (max-width:600px) { a { color: blue; } }\nb { top: 1px; "
        "}\n"
        "a { left: 2px; }\n";
    FakeHost host;
    FakeClipboard clipboard;
    PageCopy page;
    FakeClock clock;
    SessionId session = 1;  // never sent to
    CCSSParser document;
    document.Parse(nullptr, saved);
    CCSSGridModel grid{&host, &clipboard, &page, &clock};
    grid.Rebuild(session, "css/main.css", &document);
    page.rules = PageCopy::Fresh(saved);
    auto row = [&](std::vector<int> path) { return grid.Tree().AtPath(path); };
    auto same = [&](const char* step) {
        EXPECT_EQ(PageCopy::Shown(page.rules), PageCopy::Shown(PageCopy::Fresh(Written(document)))) << step;
    };

    grid.SetRowEnabled(row({1, 0}), false);  // font-weight
    same("disable a declaration");
    grid.SetRowEnabled(row({1, 0}), true);
    same("enable it");
    grid.SetRowEnabled(row({2}), false);  // b
    same("disable a rule");
    grid.SetRowEnabled(row({2}), true);
    grid.SetCurSel(row({2}));
    ASSERT_TRUE(grid.EditItem(row({2})));
    grid.Edit().SetText("c");
    grid.EndEditItem(true);
    same("edit a selector");
    ASSERT_TRUE(grid.MoveRow(row({0, 0}), true));  // color moves below font-weight
    same("move a declaration");
    ASSERT_TRUE(grid.MoveRow(row({2}), false));  // c moves up, next to the media block
    same("move a rule");
    // The last a climbs over c, into the media block, over its a, out of it and over the first
    // a: the namesakes change their order.
    CCSSGridModel::Row* last = nullptr;
    for (int i = 0; row({i}); ++i)
        if (row({i})->Kind() == GridRowKind::Rule)
            last = row({i});
    for (int step = 0; step < 5; ++step) {
        ASSERT_TRUE(grid.MoveRow(last, false)) << step;
        same(("move a namesake, step " + std::to_string(step)).c_str());
    }
    ASSERT_EQ(grid.Tree().PathOf(last), (std::vector<int>{0}));
    grid.SetRowEnabled(last, false);
    same("disable the first of the namesakes");
    grid.SetRowEnabled(last, true);
    same("enable it");
    clipboard.Put("a { right: 5px; }");
    grid.SetCurSel(row({1}));
    ASSERT_TRUE(grid.PasteCss());
    same("paste a namesake between the others");
    clipboard.Put("d { bottom: 4px; }");
    grid.SetCurSel(row({0}));
    ASSERT_TRUE(grid.PasteCss());
    same("paste a rule");
    while (grid.Undo())
        same("undo");
    CCSSParser fresh;
    fresh.Parse(nullptr, saved);
    EXPECT_EQ(Written(document), Written(fresh));
    EXPECT_EQ(PageCopy::Shown(page.rules), PageCopy::Shown(PageCopy::Fresh(saved)))
        << "undo to the saved state";
    while (grid.Redo())
        same("redo");
}

}  // namespace
