/*
 * Exercises TabHostModel through two recording fakes that share one call log, so a test can check
 * both which calls reached the editor page and the view and the order they came in. Each case also
 * runs with a null editor page: the model then skips every editor call but still drives the view.
 */
#include "shell/model/TabHostModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Fake editor page; each call is appended to the shared log as a short string.
class Editor : public IEditorPage {
public:
    explicit Editor(Calls& calls) : calls(calls) {}
    void SelectSessionFile(uint64_t id, const std::string& path) override {
        calls.push_back("select " + std::to_string(id) + " " + path);
    }
    void RefreshGrid() override { calls.push_back("refresh"); }
    void OnHotkeySaved() override { calls.push_back("editor saved"); }
    Calls& calls;
};

// Fake view; tab selection and the files-page notice go to the same log as the editor's calls, so
// their relative order can be checked.
class View : public ITabHostView {
public:
    explicit View(Calls& calls) : calls(calls) {}
    void SelectTab(Tab tab) override { calls.push_back(tab == kEditorTab ? "editor tab" : "files tab"); }
    void TellFilesPageSaved() override { calls.push_back("files saved"); }
    Calls& calls;
};

}  // namespace

TEST(TabHostModelTest, AnOpenedSheetGoesToTheEditorWhichComesForward) {
    Calls calls;
    Editor editor(calls);
    View view(calls);
    // Runs the same steps once with the fake editor and once with a null editor page.
    for (IEditorPage* page : {static_cast<IEditorPage*>(&editor), static_cast<IEditorPage*>(nullptr)}) {
        calls.clear();
        TabHostModel model(view, page);
        EXPECT_EQ(model.EditorTakesFiles(), page != nullptr);
        model.OpenSessionFile(7, "/css/a.css");
        if (page)
            EXPECT_EQ(calls, (std::vector<std::string>{"select 7 /css/a.css", "refresh", "editor tab"}));
        else
            EXPECT_EQ(calls, std::vector<std::string>{"editor tab"});
    }
}

TEST(TabHostModelTest, TheSavedNoticeReachesTheFilesPageFirstThenTheEditor) {
    Calls calls;
    Editor editor(calls);
    View view(calls);
    // Clears the log so that only OnSaved's calls are compared.
    calls.clear();
    // The model is a temporary; OnSaved is the only call made on it.
    TabHostModel(view, &editor).OnSaved();
    EXPECT_EQ(calls, (std::vector<std::string>{"files saved", "editor saved"}));
    calls.clear();
    TabHostModel(view, nullptr).OnSaved();
    EXPECT_EQ(calls, std::vector<std::string>{"files saved"});
}
