// After every change of the document the pages show what the document says: the grid's
// previews and removals, as the page script applies them, leave a page's copy of the sheet equal
// to the saved sheet loaded fresh.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <string>

#include "server/PageMessages.h"
#include "tests/views/GridTestSupport.h"

namespace {

using namespace gridtest;

// A page's copy of one sheet: per rule (its selector texts and its count among namesakes) the
// declarations the page shows. Previews replace a rule's declarations (a rule the page lacks is
// added), a removed rule shows none; removed declarations are left to the preview of their rule
// that follows.
class PageCopy : public IGridPreview {
public:
    using Rules = std::map<std::string, std::string>;

    bool IsSessionListed(SessionId) override { return true; }
    bool PreviewCss(SessionId, const std::string& path, const css_node_tag* node) override {
        Json::Value message;
        if (PageMessages::Preview(path, node, false, message))
            Apply(message["context"], rules);
        return true;
    }
    bool CssRemove(SessionId, const std::string& path, const css_node_tag* node) override {
        Json::Value message;
        if (PageMessages::CssRemove(path, node, message) && message["context"]["type"] == "rule" &&
            StyleRule(message["context"]))
            rules[Key(message["context"])] = "";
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
                if (PageMessages::Preview("main.css", child, false, message))
                    Apply(message["context"], fresh);
                walk(child);
            }
        };
        walk(sheet.root);
        return fresh;
    }
    // The rules that show anything, one per line.
    static std::string Shown(const Rules& rules) {
        std::string out;
        for (const auto& [key, text] : rules)
            if (!text.empty())
                out += key + " {" + text + "}\n";
        return out;
    }

    Rules rules;

private:
    static bool StyleRule(const Json::Value& context) {
        const Json::Value& texts = context["rules"];
        return texts.isArray() && !texts.empty() && texts[texts.size() - 1].asString().rfind('@', 0) != 0;
    }
    static std::string Key(const Json::Value& context) {
        return PageMessages::Write(context["rules"]) + "#" + context["index"].asString();
    }
    static void Apply(const Json::Value& context, Rules& into) {
        if (!StyleRule(context))
            return;
        std::string text;
        for (const Json::Value& property : context["properties"])
            text += property["name"].asString() + ":" + property["value"].asString() + ";";
        into[Key(context)] = text;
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
    auto row = [&](std::vector<int> path) { return grid.FindRowAtPath(path); };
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
    grid.SetEditText("c");
    grid.EndEditItem(true);
    same("edit a selector");
    ASSERT_TRUE(grid.MoveRow(row({0, 0}), true));  // color moves below font-weight
    same("move a declaration");
    ASSERT_TRUE(grid.MoveRow(row({2}), false));  // c moves up, next to the media block
    same("move a rule");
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
