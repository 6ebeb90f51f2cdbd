/*
 * Tests the model behind the Files tree against a fake view that records each insert, delete and
 * expand. OnClientJoined builds session, folder and file records from a session id, a name, a
 * client id and paths. SetFilterText followed by ApplyFilter narrows what is shown, and Shown
 * turns the result into "session/folder/file" paths. Other tests add items directly and check how
 * paths, duplicates, client ids, PathOf and the Before ordering behave.
 */
#include "shell/model/FilesTreeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/shell/ShownRecords.h"

namespace {

// Records what the rebuild asks, keeping items as the tree window would.
class FakeView : public IFilesTreeView {
public:
    // The record itself serves as its tree item, a non-null mark that it is shown.
    void InsertItem(FileTreeItem& record) override {
        record.treeItem = &record;
        log.push_back("insert " + record.name);
    }
    // Forget clears the record and every descendant, just as deleting a tree item takes its
    // children with it.
    void DeleteItem(FileTreeItem& record) override {
        Forget(record);
        log.push_back("delete " + record.name);
    }
    // Order is checked through Before in its own test, so sorting does nothing here.
    void SortChildren(FileTreeItem&) override {}
    void ExpandItem(FileTreeItem& record) override { log.push_back("expand " + record.name); }

    std::vector<std::string> log;

private:
    static void Forget(FileTreeItem& record) {
        record.treeItem = nullptr;
        for (auto& child : record.children)
            Forget(*child);
    }
};

using shelltest::Shown;

const std::vector<std::string> kSiteFiles = {"styles/layout.css", "styles/Print.css", "index.css",
                                             "js/lib/app.css"};

TEST(FilesTreeModelTest, FilterNarrowsSessionsFoldersAndFiles) {
    FilesTreeModel model;
    FakeView view;
    // Session 7, client 3; the nested js/lib folders give two folder records.
    model.OnClientJoined(7, "site-a.test", 3, kSiteFiles, view);
    model.OnClientJoined(9, "site-b.test", 4, {"main.css"}, view);
    const std::set<std::string> all = {"site-a.test",
                                       "site-a.test/styles",
                                       "site-a.test/styles/layout.css",
                                       "site-a.test/styles/Print.css",
                                       "site-a.test/index.css",
                                       "site-a.test/js",
                                       "site-a.test/js/lib",
                                       "site-a.test/js/lib/app.css",
                                       "site-b.test",
                                       "site-b.test/main.css"};
    EXPECT_EQ(all, Shown(model.Root()));
    struct Case {
        const char* text;
        std::set<std::string> shown;
    } cases[] = {
        // In any case, trimmed: one of the folder's two files, with the folders above it.
        {"  PRINT ", {"site-a.test", "site-a.test/styles", "site-a.test/styles/Print.css"}},
        // A folder's name: all of its files.
        {"styl",
         {"site-a.test", "site-a.test/styles", "site-a.test/styles/layout.css",
          "site-a.test/styles/Print.css"}},
        {"lib", {"site-a.test", "site-a.test/js", "site-a.test/js/lib", "site-a.test/js/lib/app.css"}},
        // A session's name, when nothing below it matches: the whole session.
        {"site-b", {"site-b.test", "site-b.test/main.css"}},
        // Nothing: no session shows at all.
        {"nothing", {}},
        {"", all},
    };
    // Each case sets the text and applies it before comparing, and each starts from the previous
    // case's filter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.SetFilterText(c.text);
        model.ApplyFilter(view);
        EXPECT_EQ(c.shown, Shown(model.Root()));
    }
}

TEST(FilesTreeModelTest, ClearingTheFilterExpandsEveryNodeAgain) {
    FilesTreeModel model;
    FakeView view;
    model.OnClientJoined(7, "site-a.test", 3, {"styles/a.css", "styles/b.css"}, view);
    model.SetFilterText("zzz");
    model.ApplyFilter(view);
    view.log.clear();
    model.SetFilterText("");
    model.ApplyFilter(view);
    // Parents are inserted before children, and expansion runs deepest first: styles before its
    // session.
    EXPECT_EQ((std::vector<std::string>{"insert site-a.test", "insert styles", "insert a.css", "insert b.css",
                                        "expand styles", "expand site-a.test"}),
              view.log);
    // Files are never expanded; a pass without changes inserts nothing and expands again.
    view.log.clear();
    model.ApplyFilter(view);
    EXPECT_EQ((std::vector<std::string>{"expand styles", "expand site-a.test"}), view.log);
}

TEST(FilesTreeModelTest, TheFilterAppliesToLaterAdditions) {
    FilesTreeModel model;
    FakeView view;
    // The filter is set before anything joins.
    model.SetFilterText("print");
    model.OnClientJoined(7, "site-a.test", 3, {"a.css"}, view);
    EXPECT_TRUE(Shown(model.Root()).empty());
    // A later page of the same session adds print.css, which matches, so the session shows with
    // that file only.
    model.OnClientJoined(7, "site-a.test", 5, {"print.css"}, view);
    EXPECT_EQ((std::set<std::string>{"site-a.test", "site-a.test/print.css"}), Shown(model.Root()));
}

TEST(FilesTreeModelTest, SessionsAreKeptByIdWithTheirPages) {
    FilesTreeModel model;
    FakeView view;
    model.OnClientJoined(7, "site-a.test", 3, {"a.css"}, view);
    // Client 5 joins session 7 again; a.css is not added twice, and b.css is new.
    model.OnClientJoined(7, "site-a.test", 5, {"a.css", "b.css"}, view);
    model.OnClientJoined(8, "site-a.test", 6, {}, view);  // another session of the same name
    ASSERT_EQ(2u, model.Root().children.size());
    FileTreeItem* first = model.FindSession(7);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ((std::vector<int>{3, 5}), first->clientIds);
    EXPECT_EQ(2u, first->children.size()) << "a file is added once";
    model.RemoveClient(7, 3);
    // Removing a client the session does not have leaves clientIds as they are.
    model.RemoveClient(7, 99);
    EXPECT_EQ((std::vector<int>{5}), first->clientIds);

    view.log.clear();
    EXPECT_TRUE(model.RemoveSessionItem(7, view));
    EXPECT_EQ((std::vector<std::string>{"delete site-a.test"}), view.log);
    EXPECT_EQ(nullptr, model.FindSession(7));
    EXPECT_NE(nullptr, model.FindSession(8));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(model.RemoveSessionItem(7, view));
    EXPECT_EQ(nullptr, model.AddFileItem("x.css", nullptr));
}

TEST(FilesTreeModelTest, FilesAndFoldersOfTheSameName) {
    FilesTreeModel model;
    FileTreeItem* session = model.AddSessionItem(1, "site", 1);
    struct Case {
        const char* path;
        bool made;
    } cases[] = {
        {"css/a.css", true},    {"css", false},  // the name is a folder's: no file
        {"Css/a.css", true},                     // folders compare with their case
        {"css/a.css", true},                     // the same file again
        {"//css//b.css", true}, {"css/", false},
    };
    // Traced: css/a.css is made; "css" names a folder, so no file; Css/a.css makes a second
    // folder; the same path again returns the existing item; empty segments in //css//b.css are
    // skipped, so b.css goes into css; "css/" yields no file.
    for (const Case& c : cases)
        EXPECT_EQ(c.made, model.AddFileItem(c.path, session) != nullptr) << c.path;
    ASSERT_EQ(2u, session->children.size());
    EXPECT_EQ("css", session->children[0]->name);
    EXPECT_EQ(2u, session->children[0]->children.size());
    EXPECT_EQ(session, model.AddFileItem("css/b.css", session)->session);
}

TEST(FilesTreeModelTest, PathsOfFiles) {
    struct Case {
        const char* added;
        const char* path;
    } cases[] = {
        {"css/a.css", "/css/a.css"},
        {"a.css", "/a.css"},
        {"/home/u/Web/A.css", "/home/u/Web/A.css"},  // a local file keeps its case
        {"c:/web/a.css", "c:/web/a.css"},
    };
    for (const Case& c : cases) {
        FilesTreeModel model;
        FileTreeItem* file = model.AddFileItem(c.added, model.AddSessionItem(1, "site", 1));
        ASSERT_NE(nullptr, file) << c.added;
        // Relative paths gain a leading "/", while the two rooted paths come back unchanged.
        EXPECT_EQ(c.path, FilesTreeModel::PathOf(*file));
    }
}

TEST(FilesTreeModelTest, SortIgnoresCaseWithoutTheLocaleAndIsStable) {
    FilesTreeModel model;
    FileTreeItem* session = model.AddSessionItem(1, "site", 1);
    for (const char* name : {"b.css", "\xC3\x84.css", "A.css", "a.css", "C.css", "_x.css", "a.CSS"})
        model.AddFileItem(name, session);
    std::vector<const FileTreeItem*> order;
    for (const auto& child : session->children)
        order.push_back(child.get());
    std::reverse(order.begin(), order.end());  // the order they come in does not matter
    // std::sort is not stable and the input is reversed, so keeping A.css, a.css and a.CSS in the
    // order they were added must come from Before itself.
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return FilesTreeModel::Before(*a, *b); });
    std::vector<std::string> names;
    for (const FileTreeItem* item : order)
        names.push_back(item->name);
    // Equal names ignoring case keep the order they were added in; bytes above ASCII come last.
    EXPECT_EQ(
        (std::vector<std::string>{"_x.css", "A.css", "a.css", "a.CSS", "b.css", "C.css", "\xC3\x84.css"}),
        names);
}

}  // namespace
