// The Editor page's presenter, headless: a fake session server over real ServerInfo objects
// and real files in a temporary folder, the real grid model with its fakes, scripted prompts
// and a clock moved by hand.
#include "views/model/CCSSEditViewModel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "css/CssColors.h"
#include "css/CssSelectorCheck.h"
#include "server/sessions/ServerInfo.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/TempFolder.h"
#include "tests/views/EditViewTestSupport.h"
#include "tests/views/GridTestSupport.h"
#include "tests/views/ValueEditFakes.h"

namespace {

using Model = CCSSEditViewModel;
using Answer = IEditViewPrompts::Answer;

class FakeSessions : public IEditSessions {
public:
    struct Entry {
        SessionRef session;
        std::string name;
        std::string folder;
        std::vector<std::string> files;
        bool listed = true;
    };

    uint64_t Add(const std::string& name, const std::string& folder, std::vector<std::string> files,
                 const std::string& protocol = "http") {
        auto session = std::make_shared<ServerInfo>(protocol, name, nullptr, nullptr);
        entries[session->id] = Entry{session, name, folder, std::move(files)};
        return session->id;
    }
    Entry* Listed(uint64_t id) {
        auto it = entries.find(id);
        return it != entries.end() && it->second.listed ? &it->second : nullptr;
    }
    bool IsListed(SessionId id) override { return Listed(id) != nullptr; }
    bool IsLocalSession(SessionId id) override {
        Entry* entry = Listed(id);
        return entry && entry->session->protocol == "local";
    }
    std::vector<std::string> GetSessionFiles(SessionId id) override {
        Entry* entry = Listed(id);
        return entry ? entry->files : std::vector<std::string>{};
    }
    std::string GetLocalFilePath(SessionId id, const std::string& file) override {
        Entry* entry = Listed(id);
        return entry && !entry->folder.empty() ? entry->folder + file : "";
    }
    std::string GetSessionFolder(SessionId id) override {
        Entry* entry = Listed(id);
        return entry ? entry->folder : "";
    }
    std::string GetServerName(SessionId id) override {
        Entry* entry = Listed(id);
        return entry ? entry->name : "";
    }
    bool EnableTargeting(SessionId id, bool enabled) override {
        if (!Listed(id))
            return false;
        targeting.push_back(std::to_string(id) + (enabled ? " on" : " off"));
        return true;
    }
    bool PreviewCssRemove(SessionId id, const std::string& file) override {
        if (!Listed(id))
            return false;
        removals.push_back(std::to_string(id) + " " + file);
        return true;
    }

    std::map<uint64_t, Entry> entries;
    std::vector<std::string> targeting;
    std::vector<std::string> removals;
};

using ScriptedPrompts = edittest::ScriptedEditPrompts;

class FakeHost : public IEditViewHost {
public:
    void CombosChanged() override { ++combos; }
    void FilterTextChanged() override { ++filters; }
    void GridRebuilt() override { ++rebuilds; }
    void PostSheetRead() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++sheetsRead;
        readOn = std::this_thread::get_id();
        read.notify_all();
    }
    void RaiseMainWindow() override { ++raised; }
    // Waits (bounded) until the loader has posted count sheets.
    bool WaitSheetsRead(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return read.wait_for(lock, std::chrono::seconds(60), [&] { return sheetsRead >= count; });
    }
    std::mutex mutex;
    std::condition_variable read;
    int sheetsRead = 0;
    std::thread::id readOn;
    bool ClipboardHasText() override { return clipboardText; }
    bool IsPageShown() override { return shown; }
    int combos = 0, filters = 0, rebuilds = 0, raised = 0;
    bool clipboardText = true;
    bool shown = true;
};

using viewtest::FakeClock;

const char* const kMainCss =
    "a { color: red; }\n"
    "@media screen { b { margin: 0; } }\n"
    "/* note\nline two */\n"
    ".off { top: 1px; }\n";

class EditViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The safe save writes through a temporary file in the program's temporary folder.
        ::mkdir((folder.Path() + "temp").c_str(), 0700);
        ::setenv("TEMP", (folder.Path() + "temp").c_str(), 1);
        site = folder.Path() + "site/";
        ::mkdir(site.c_str(), 0755);
        ::mkdir((site + "css").c_str(), 0755);
        Write("css/main.css", kMainCss);
        Write("css/extra.css", ".x { left: 2px; }\n");
    }

    void Write(const std::string& file, const std::string& text) {
        std::ofstream(site + file, std::ios::binary) << text;
    }
    std::string Read(const std::string& file) const {
        std::ifstream in(site + file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Moves the file's last-write time seconds ahead of what it is.
    void Touch(const std::string& file, int seconds) {
        struct stat st {};
        ASSERT_EQ(::stat((site + file).c_str(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += seconds;
        ASSERT_EQ(::utimensat(AT_FDCWD, (site + file).c_str(), times, 0), 0);
    }

    // One session "b.test" with both sheets, joined and open on css/main.css.
    uint64_t OpenMain() {
        const uint64_t id = page->sessions.Add("b.test", site, {"css/main.css", "css/extra.css"});
        page->model.OnClientJoined(id);
        page->model.ChooseFile(IndexOfFile("css/main.css"));
        return id;
    }
    int IndexOfFile(const std::string& file) const {
        const auto& files = page->model.GetFileItems();
        auto it = std::find(files.begin(), files.end(), file);
        return it == files.end() ? -1 : static_cast<int>(it - files.begin());
    }
    // An edit of the first declaration's value, as a user types it.
    void EditColour(const std::string& value) {
        auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(page->grid.Tree().AtPath({0, 0}));
        ASSERT_NE(row, nullptr);
        page->grid.SetCurSel(row);
        ASSERT_TRUE(page->grid.EditValuePart(row));
        page->grid.Edit().SetText(value);
        page->grid.EndEditItem(true);
        ASSERT_TRUE(page->grid.IsModified());
    }
    std::string States() const {
        static const int order[] = {Model::kSave,       Model::kUndo,     Model::kRedo,
                                    Model::kCut,        Model::kCopy,     Model::kPaste,
                                    Model::kDisable,    Model::kNewStyle, Model::kNewProperty,
                                    Model::kNewComment, Model::kDelete,   Model::kTarget};
        std::string out;
        for (int command : order) {
            const Model::CommandState state = page->model.GetCommandState(command);
            out += state.enabled ? (state.checked ? 'C' : 'E') : (state.checked ? 'c' : '-');
        }
        return out;
    }
    // The grid's row at a path (top-level index first, as Tree().PathOf gives it reversed).
    CCSSGridCtrlPropertyBase* At(std::vector<int> outerFirst) const {
        std::reverse(outerFirst.begin(), outerFirst.end());
        return page->grid.Tree().AtPath(outerFirst);
    }

    // A page anew, with the site's files as they were at the start.
    void Fresh() {
        page = std::make_unique<Page>(clock);
        SetUp();
    }

    // Everything one page works with.
    struct Page {
        explicit Page(const IClock& clock, Model::Loading loading = Model::Loading::kAtOnce)
            : grid{&gridHost, &clipboard, &preview, &clock}, model{sessions, grid,
                                                                   document, [this] { return colours; },
                                                                   prompts,  host,
                                                                   clock,    loading} {}
        std::shared_ptr<const CssColorList> colours;  // the table in use
        FakeSessions sessions;
        ScriptedPrompts prompts;
        FakeHost host;
        gridtest::FakeHost gridHost;
        gridtest::FakeClipboard clipboard;
        gridtest::RecordingPreview preview;
        CCSSGridModel grid;
        CCSSParser document;
        CCSSEditViewModel model;
    };

    // A sheet of count rules of two declarations each, written as css/big.css.
    void WriteBig(int count) {
        std::string css;
        for (int i = 0; i < count; ++i)
            css += ".r" + std::to_string(i) + " { color: red; margin: " + std::to_string(i) + "px; }\n";
        Write("css/big.css", css);
    }
    // Waits for the loader's next post and delivers it, as the window's loop would.
    bool TakeSheet() {
        if (!page->host.WaitSheetsRead(postsTaken + 1))
            return false;
        ++postsTaken;
        page->model.OnSheetRead();
        return true;
    }
    // The background page's events as the window's loop would run them, until nothing is being
    // read, built or saved; false when that did not come within the bound.
    bool Settle() {
        while (page->model.IsLoading() || page->model.IsSaving()) {
            while (page->model.RunSlice())
                ++slicesRun;
            const bool waiting =
                (page->model.IsLoading() && !page->grid.Tree().IsBuilding()) || page->model.IsSaving();
            if (waiting && !TakeSheet())
                return false;
        }
        while (page->model.RunSlice())
            ++slicesRun;
        return true;
    }

    testutil::TempFolder folder;
    std::string site;
    FakeClock clock;
    std::unique_ptr<Page> page = std::make_unique<Page>(clock);
    int slicesRun = 0;
    int postsTaken = 0;
};

// ---- Command states ----

TEST_F(EditViewModelTest, CommandStatesFollowTheSelectionAndTheFile) {
    // Order: Save Undo Redo Cut Copy Paste Disable NewStyle NewProperty NewComment Delete Target.
    // '-' disabled, 'E' enabled, 'C' enabled and checked, 'c' disabled and checked.
    EXPECT_EQ(States(), "------------") << "no file open";
    OpenMain();
    ASSERT_TRUE(page->model.IsFileOpen());
    // The rule ".off" is disabled for the table; its declaration is then not enabled.
    page->grid.SetRowEnabled(At({3}), false);
    page->grid.ClearModified();
    page->grid.ClearHistory();

    struct Case {
        std::vector<int> row;  // empty: no selection
        bool clipboard;
        const char* states;
        const char* what;
    };
    const Case cases[] = {
        {{}, true, "-----E-----E", "no selection: Paste and Target"},
        {{0}, true, "---EEEEEEEEE", "top-level rule"},
        {{0}, false, "---EE-EEEEEE", "top-level rule, nothing to paste"},
        {{0, 0}, true, "---EEEE-EEEE", "declaration in an ordinary rule: no New Style"},
        {{0, 1}, true, "-----EC-EE-E", "Add Property row: no node (Disable checked), no delete"},
        {{1, 0}, true, "---EEEEEEEEE", "rule inside @media screen: New Style"},
        {{1, 0, 0}, true, "---EEEE-EEEE", "declaration in a rule inside @media"},
        {{2}, true, "---EEE-EEEEE", "comment: Disable off and unchecked"},
        {{2, 0}, true, "---EEE--EEEE", "comment line: acts as its comment, no New Style under a comment"},
        {{3}, true, "---EE-C---EE", "disabled rule: checked, nothing new"},
        {{3, 0}, true, "---EE-E---EE", "declaration under a disabled rule"},
    };
    for (const Case& c : cases) {
        page->grid.SetCurSel(c.row.empty() ? nullptr : At(c.row));
        page->host.clipboardText = c.clipboard;
        EXPECT_EQ(States(), c.states) << c.what;
    }
}

TEST_F(EditViewModelTest, EditingAndHistoryChangeTheStates) {
    OpenMain();
    // Editing a top-level rule's selector: only New Style is not held back by an open editor.
    ASSERT_TRUE(page->grid.EditItem(At({0})));
    EXPECT_EQ(States(), "-------E----");
    page->grid.EndEditItem(false);
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(At({0, 0}));
    ASSERT_TRUE(page->grid.EditValuePart(row));
    EXPECT_EQ(States(), "------------") << "editing a declaration of an ordinary rule";
    page->grid.Edit().SetText("blue");
    page->grid.EndEditItem(true);
    EXPECT_EQ(States(), "EE-EEEE-EEEE");
    ASSERT_TRUE(page->model.Execute(Model::kUndo));
    EXPECT_EQ(States(), "--EEEEE-EEEE") << "undone: the file's state again, Redo offered";
    ASSERT_TRUE(page->model.Execute(Model::kTarget));
    EXPECT_TRUE(page->model.GetCommandState(Model::kTarget).checked);
}

TEST_F(EditViewModelTest, DisableSwitchesTheOutermostDisabledAncestor) {
    OpenMain();
    page->grid.SetRowEnabled(At({1}), false);  // @media screen
    page->grid.SetCurSel(At({1, 0, 0}));       // margin, in b, in @media
    ASSERT_TRUE(page->model.Execute(Model::kDisable));
    EXPECT_TRUE(CCSSGridModel::IsRowEnabled(At({1})));
    EXPECT_TRUE(CCSSGridModel::IsRowEnabled(At({1, 0, 0})));
    // On an enabled row it disables that row only.
    ASSERT_TRUE(page->model.Execute(Model::kDisable));
    EXPECT_FALSE(At({1, 0, 0})->GetCssNode()->enabled);
    EXPECT_TRUE(At({1, 0})->GetCssNode()->enabled);
}

// ---- The session list ----

TEST_F(EditViewModelTest, SessionsThatLeftArePrunedWhenTheListIsEvaluated) {
    struct Case {
        std::vector<int> removed;  // indexes into a, b, c
        int selected;
        std::vector<std::string> left;
        int expectSelected;
    };
    const Case cases[] = {
        {{0}, 0, {"b.test", "c.test"}, 0},
        {{1}, 1, {"a.test", "c.test"}, 1},
        {{2}, 2, {"a.test", "b.test"}, 1},
        {{1, 2}, 2, {"a.test"}, 0},
        {{0, 1, 2}, 1, {}, -1},
    };
    for (const Case& c : cases) {
        Fresh();
        CCSSEditViewModel& m = page->model;
        for (const char* name : {"c.test", "a.test", "b.test"})
            m.OnClientJoined(page->sessions.Add(name, site, {"css/extra.css", "css/main.css"}));
        ASSERT_EQ(m.GetSessionItems().size(), 3u);
        EXPECT_EQ(m.GetSessionItems()[0].name, "a.test") << "sorted";
        m.ChooseSession(c.selected);
        m.ChooseFile(1);  // css/main.css, remembered across the change
        for (int index : c.removed)
            page->sessions.entries[m.GetSessionItems()[index].id].listed = false;
        m.OnSelChangeSession();
        std::vector<std::string> names;
        for (const auto& item : m.GetSessionItems())
            names.push_back(item.name);
        EXPECT_EQ(names, c.left) << "selected " << c.selected;
        EXPECT_EQ(m.GetSessionSelection(), c.expectSelected);
        if (c.expectSelected >= 0) {
            ASSERT_EQ(m.GetFileSelection(), 1);
            EXPECT_EQ(m.GetCurrentFile(), "css/main.css");
            EXPECT_EQ(m.GetCurrentSession(), m.GetSessionItems()[c.expectSelected].id);
        } else {
            EXPECT_TRUE(m.GetFileItems().empty());
        }
    }
}

TEST_F(EditViewModelTest, JoinsAddReplaceAndRetarget) {
    const uint64_t first = page->sessions.Add("b.test", site, {"css/main.css"});
    page->model.OnClientJoined(first);
    EXPECT_EQ(page->model.GetSessionSelection(), 0) << "the first session is selected and its file loaded";
    EXPECT_EQ(page->model.GetCurrentSession(), first);
    EXPECT_TRUE(page->model.IsFileOpen());
    ASSERT_TRUE(page->model.Execute(Model::kTarget));
    EXPECT_EQ(page->sessions.targeting.back(), std::to_string(first) + " on");

    // Another site sorts before it; the selection follows its item.
    const uint64_t other = page->sessions.Add("a.test", site, {"css/extra.css"});
    page->model.OnClientJoined(other);
    ASSERT_EQ(page->model.GetSessionItems().size(), 2u);
    EXPECT_EQ(page->model.GetSessionItems()[page->model.GetSessionSelection()].id, first);
    EXPECT_EQ(page->model.GetCurrentSession(), first);

    // A page joining the current session gets the targeting again.
    page->sessions.targeting.clear();
    page->model.OnClientJoined(first);
    EXPECT_EQ(page->sessions.targeting, std::vector<std::string>{std::to_string(first) + " on"});

    // A new session of the same site takes the item and becomes current.
    page->sessions.entries[first].listed = false;
    const uint64_t again = page->sessions.Add("b.test", site, {"css/main.css"});
    page->sessions.targeting.clear();
    page->model.OnClientJoined(again);
    EXPECT_EQ(page->model.GetSessionItems().size(), 2u);
    EXPECT_EQ(page->model.GetSessionItems()[page->model.GetSessionSelection()].id, again);
    EXPECT_EQ(page->model.GetCurrentSession(), again);
    EXPECT_EQ(page->sessions.targeting,
              (std::vector<std::string>{std::to_string(again) + " on", std::to_string(again) + " on"}))
        << "sent when the file opens for the session, and again for the joined page";

    // A session the server no longer lists is not added.
    const uint64_t gone = page->sessions.Add("c.test", site, {});
    page->sessions.entries[gone].listed = false;
    page->model.OnClientJoined(gone);
    EXPECT_EQ(page->model.GetSessionItems().size(), 2u);
}

TEST_F(EditViewModelTest, SelectSessionFileFindsTheFileWithOrWithoutItsLeadingSlash) {
    const uint64_t id = OpenMain();
    page->model.SelectSessionFile(id, "/css/extra.css");
    EXPECT_EQ(page->model.GetCurrentFile(), "css/extra.css");
    EXPECT_EQ(page->model.GetLocalPath(), site + "css/extra.css");
    page->model.SelectSessionFile(id, "css/main.css");
    EXPECT_EQ(page->model.GetCurrentFile(), "css/main.css");
    // Unknown session or no local path: nothing changes.
    page->model.SelectSessionFile(id + 1000, "css/extra.css");
    page->sessions.entries[id].folder = "";
    page->model.SelectSessionFile(id, "css/extra.css");
    EXPECT_EQ(page->model.GetCurrentFile(), "css/main.css");
}

// ---- Prompts and saving ----

TEST_F(EditViewModelTest, LeavingWithEditsFollowsTheAnswer) {
    struct Case {
        Answer answer;
        bool failSave;
        bool leaves;
        bool written;
        bool removal;
        bool modifiedAfter;
        size_t errors;
    };
    const Case cases[] = {
        {Answer::Cancel, false, false, false, false, true, 0},
        {Answer::Yes, false, true, true, false, false, 0},
        {Answer::No, false, true, false, true, false, 0},
        {Answer::Yes, true, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        OpenMain();
        EXPECT_TRUE(page->model.PromptSave()) << "unmodified: leaves at once";
        EXPECT_EQ(page->prompts.saveQuestions, 0);
        EditColour("blue");
        if (c.failSave)
            testutil::RemoveTree(site);
        page->prompts.answers = {c.answer};
        EXPECT_EQ(page->model.PromptSave(), c.leaves);
        EXPECT_EQ(page->prompts.saveQuestions, 1);
        if (!c.failSave) {
            EXPECT_EQ(Read("css/main.css").find("color: blue") != std::string::npos, c.written);
        }
        EXPECT_EQ(!page->sessions.removals.empty(), c.removal);
        EXPECT_EQ(page->grid.IsModified(), c.modifiedAfter);
        EXPECT_EQ(page->prompts.errors.size(), c.errors);
        // Entering again never drops a mark that is still there.
        page->model.OnPageEntering();
        EXPECT_EQ(page->grid.IsModified(), c.modifiedAfter);
        EXPECT_EQ(page->model.GetCommandState(Model::kSave).enabled, c.modifiedAfter);
        if (c.answer == Answer::No) {
            EXPECT_EQ(gridtest::Written(page->document).find("blue"), std::string::npos)
                << "the file's text again";
        }
    }
}

TEST_F(EditViewModelTest, SaveWritesTheDocumentsFlagsAndFailsLoudly) {
    OpenMain();
    EXPECT_FALSE(page->model.Save()) << "nothing to save";
    EditColour("blue");
    page->document.flags = CSS_FORMAT_COMPRESS;
    ASSERT_TRUE(page->model.Save());
    EXPECT_FALSE(page->grid.IsModified());
    const std::string written = Read("css/main.css");
    EXPECT_NE(written.find("a{color:blue"), std::string::npos) << written;
    EXPECT_EQ(written.find("\n\n"), std::string::npos);

    // A failing save is reported with the system's reason and keeps the mark.
    EditColour("green");
    testutil::ScopedLogCapture log;
    testutil::RemoveTree(site);
    EXPECT_FALSE(page->model.Execute(Model::kSave));
    EXPECT_TRUE(page->grid.IsModified());
    EXPECT_EQ(page->prompts.errors,
              std::vector<std::string>{std::string("Unable to save css/main.css: ") + std::strerror(ENOENT)});
}

TEST_F(EditViewModelTest, ASaveThatDidNotReachTheServerStaysMarkedForTheNextSave) {
    const uint64_t id = OpenMain();
    EditColour("blue");
    ASSERT_TRUE(page->model.Save());
    EXPECT_FALSE(page->model.GetCommandState(Model::kSave).enabled);
    // Another file's failure, or a path spelled otherwise, leaves the sheet as it is.
    page->model.OnUploadFailed(id, site + "css/other.css", "/css/other.css");
    page->model.OnUploadFailed(id, site + "CSS/main.css", "/CSS/main.css");
    EXPECT_FALSE(page->grid.IsModified());

    page->model.OnUploadFailed(id, site + "css/main.css", "/css/main.css");
    EXPECT_TRUE(page->grid.IsModified());
    EXPECT_TRUE(page->model.GetCommandState(Model::kSave).enabled);
    // Save writes the same text again, which sends it again.
    Write("css/main.css", "");
    ASSERT_TRUE(page->model.Save());
    EXPECT_NE(Read("css/main.css").find("color: blue"), std::string::npos) << Read("css/main.css");
    EXPECT_FALSE(page->grid.IsModified());
}

// A sheet opened on the page (read at once or by the loader's worker) is saved with the line ends
// and the byte-order mark it had.
TEST_F(EditViewModelTest, SaveKeepsTheSheetsLineEndsAndByteOrderMark) {
    const struct {
        const char* read;
        const char* written;
    } cases[] = {
        {"a { color: red; }\n", "a {\n\tcolor: blue;\n}\n"},
        {"a { color: red; }\r\n", "a {\r\n\tcolor: blue;\r\n}\r\n"},
        {"\xEF\xBB\xBF"
         "a { color: red; }\n",
         "\xEF\xBB\xBF"
         "a {\n\tcolor: blue;\n}\n"},
        {"\xEF\xBB\xBF"
         "a {\r\n  color: red;\r\n}\r\n",
         "\xEF\xBB\xBF"
         "a {\r\n\tcolor: blue;\r\n}\r\n"},
    };
    for (Model::Loading loading : {Model::Loading::kAtOnce, Model::Loading::kInBackground}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(loading == Model::Loading::kAtOnce ? "at once: " : "worker: ") + c.read);
            page = std::make_unique<Page>(clock, loading);
            postsTaken = 0;
            Write("css/main.css", c.read);
            OpenMain();
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(page->model.IsFileOpen());
            EditColour("blue");
            page->document.flags = CSS_FORMAT_INDENT_PROPERTIES;
            ASSERT_TRUE(page->model.Save());
            ASSERT_TRUE(Settle());
            EXPECT_EQ(Read("css/main.css"), c.written);
        }
    }
    // The next sheet opened is saved in its own form, not in the one before it.
    page = std::make_unique<Page>(clock);
    Write("css/main.css",
          "\xEF\xBB\xBF"
          "a { color: red; }\r\n");
    OpenMain();
    page->model.ChooseFile(IndexOfFile("css/extra.css"));
    ASSERT_EQ(page->model.GetCurrentFile(), "css/extra.css");
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(page->grid.Tree().AtPath({0, 0}));
    ASSERT_NE(row, nullptr);
    page->grid.SetCurSel(row);
    ASSERT_TRUE(page->grid.EditValuePart(row));
    page->grid.Edit().SetText("3px");
    page->grid.EndEditItem(true);
    page->document.flags = CSS_FORMAT_INDENT_PROPERTIES;
    ASSERT_TRUE(page->model.Save());
    EXPECT_EQ(Read("css/extra.css"), ".x {\n\tleft: 3px;\n}\n");
}

// A value still being typed in the grid's editor is the user's last change: whatever writes the
// document (Save and Ctrl+S, the prompt on leaving, the prompt on switching file) takes it first.
TEST_F(EditViewModelTest, WritingTakesAValueStillBeingTyped) {
    struct Case {
        const char* name;
        std::function<bool(Page&)> write;
    };
    const Case cases[] = {
        {"save", [](Page& p) { return p.model.Save(); }},
        {"leaving the page",
         [](Page& p) {
             p.prompts.answers = {Answer::Yes};
             return p.model.PromptSave() && p.prompts.saveQuestions == 1;
         }},
        {"switching file",
         [this](Page& p) {
             p.prompts.answers = {Answer::Yes};
             p.model.ChooseFile(IndexOfFile("css/extra.css"));
             return p.model.GetCurrentFile() == "css/extra.css" && p.prompts.saveQuestions == 1;
         }},
    };
    for (const Case& c : cases) {
        Fresh();
        OpenMain();
        ASSERT_TRUE(edittest::TypeValue(page->grid, "a", "color", "blue", false));
        EXPECT_TRUE(c.write(*page)) << c.name;
        EXPECT_EQ(page->grid.Edit().EditRow(), nullptr) << c.name;
        EXPECT_NE(Read("css/main.css").find("color: blue"), std::string::npos) << c.name;
        EXPECT_TRUE(page->prompts.errors.empty()) << c.name;
    }
    // An edit that changes nothing leaves nothing to write and nothing to ask.
    Fresh();
    OpenMain();
    ASSERT_TRUE(edittest::TypeValue(page->grid, "a", "color", "red", false));
    EXPECT_FALSE(page->model.Save());
    EXPECT_TRUE(page->model.PromptSave());
    EXPECT_EQ(page->prompts.saveQuestions, 0);
    EXPECT_EQ(Read("css/main.css"), kMainCss);
}

// Nor do an outside change of the file or the end of its session drop a value being typed.
TEST_F(EditViewModelTest, AValueStillBeingTypedCountsAsAnEdit) {
    uint64_t id = OpenMain();
    ASSERT_TRUE(edittest::TypeValue(page->grid, "a", "color", "blue", false));
    Write("css/main.css", "a { color: teal; }\n");
    Touch("css/main.css", 10);
    page->prompts.reload = false;
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->prompts.reloadQuestions, std::vector<std::string>{"css/main.css"});
    EXPECT_NE(gridtest::Written(page->document).find("color: blue"), std::string::npos);

    Fresh();
    id = OpenMain();
    ASSERT_TRUE(edittest::TypeValue(page->grid, "a", "color", "blue", false));
    page->sessions.entries[id].listed = false;
    page->model.OnSessionRemoved(id);
    EXPECT_TRUE(page->model.IsFileOpen());
    EXPECT_NE(gridtest::Written(page->document).find("color: blue"), std::string::npos);
}

TEST_F(EditViewModelTest, SwitchingFileWithEditsAsks) {
    struct Case {
        Answer answer;
        const char* fileAfter;
        bool written;
        bool removal;
    };
    const Case cases[] = {
        {Answer::Cancel, "css/main.css", false, false},
        {Answer::Yes, "css/extra.css", true, false},
        {Answer::No, "css/extra.css", false, true},
    };
    for (const Case& c : cases) {
        Fresh();
        OpenMain();
        EditColour("blue");
        page->prompts.answers = {c.answer};
        page->model.ChooseFile(IndexOfFile("css/extra.css"));
        EXPECT_EQ(page->model.GetCurrentFile(), c.fileAfter);
        EXPECT_EQ(page->model.GetFileItems()[page->model.GetFileSelection()], c.fileAfter)
            << "the list shows the open file";
        EXPECT_EQ(Read("css/main.css").find("blue") != std::string::npos, c.written);
        EXPECT_EQ(!page->sessions.removals.empty(), c.removal);
        if (c.answer == Answer::Cancel) {
            EXPECT_TRUE(page->grid.IsModified());
            EXPECT_NE(gridtest::Written(page->document).find("blue"), std::string::npos);
        }
    }
}

TEST_F(EditViewModelTest, NotificationsDuringAPromptWaitForItsAnswer) {
    const uint64_t id = OpenMain();
    EditColour("blue");
    page->prompts.during = [&] {
        page->model.OnApplyFilter(id, "h1");
        EXPECT_EQ(page->model.GetFilterText(), "");
    };
    page->prompts.answers = {Answer::Cancel};
    EXPECT_FALSE(page->model.PromptSave());
    EXPECT_EQ(page->model.GetFilterText(), "h1");
}

// ---- The file's time ----

TEST_F(EditViewModelTest, OwnSavesAreNoOutsideChanges) {
    const uint64_t id = OpenMain();
    const css_rule_tag* loaded = page->document.root;
    EditColour("blue");
    ASSERT_TRUE(page->model.Save());
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->document.root, loaded) << "not reloaded";

    // The main window's own write too.
    EditColour("navy");
    Write("css/main.css", "a { color: navy; }\n");
    Touch("css/main.css", 5);
    page->model.OnHotkeySaved();
    EXPECT_FALSE(page->grid.IsModified());
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->document.root, loaded);

    // Another spelling of the path is another file.
    Touch("css/main.css", 5);
    page->model.OnFileModified(id, site + "CSS/main.css", "/CSS/main.css");
    EXPECT_EQ(page->document.root, loaded);
}

TEST_F(EditViewModelTest, OutsideChangesReloadAndAskWhenModified) {
    const uint64_t id = OpenMain();
    Write("css/main.css", "a { color: olive; }\n");
    Touch("css/main.css", 10);
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_TRUE(page->prompts.reloadQuestions.empty());
    EXPECT_EQ(gridtest::DumpRows(page->grid), "R(a)[D(color|olive) +P] +R");

    // With edits the user is asked; No keeps them and the change is not asked again.
    EditColour("blue");
    Write("css/main.css", "a { color: teal; }\n");
    Touch("css/main.css", 20);
    page->prompts.reload = false;
    page->preview.calls.clear();
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->prompts.reloadQuestions, std::vector<std::string>{"css/main.css"});
    EXPECT_TRUE(page->grid.IsModified());
    EXPECT_EQ(gridtest::DumpRows(page->grid), "R(a)[D(color|blue) +P] +R");
    // The pages loaded the file's text; after No they show the document's again.
    EXPECT_NE(std::find(page->preview.calls.begin(), page->preview.calls.end(), "preview a{color:blue;}"),
              page->preview.calls.end())
        << testing::PrintToString(page->preview.calls);

    // Yes drops the edits (and their previews) for the file's text.
    Touch("css/main.css", 30);
    page->prompts.reload = true;
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->prompts.reloadQuestions.size(), 2u);
    EXPECT_EQ(gridtest::DumpRows(page->grid), "R(a)[D(color|teal) +P] +R");
    EXPECT_FALSE(page->grid.IsModified());
    EXPECT_EQ(page->sessions.removals.size(), 1u);
}

TEST_F(EditViewModelTest, AFileThatLeadsOutOfItsFolderIsNeitherLoadedNorWritten) {
    const uint64_t id = OpenMain();
    testutil::TempFolder outside;
    std::ofstream(outside.Path() + "victim.css") << "keep { me: 1; }\n";
    ASSERT_EQ(::unlink((site + "css/main.css").c_str()), 0);
    ASSERT_EQ(::symlink((outside.Path() + "victim.css").c_str(), (site + "css/main.css").c_str()), 0);
    // Files written within one clock tick share their time: the link's target is made later.
    Touch("css/main.css", 10);
    testutil::ScopedLogCapture log;
    const base::FileTime before = page->model.GetSavedFileTime();
    page->model.OnFileModified(id, site + "css/main.css", "/css/main.css");
    EXPECT_EQ(page->model.GetSavedFileTime(), before) << "a time is kept only for a reload that worked";
    EXPECT_FALSE(page->model.IsFileOpen());
    EXPECT_EQ(page->prompts.errors, std::vector<std::string>{"Unable to open css/main.css"});
    EXPECT_EQ(gridtest::DumpRows(page->grid), "") << "no rows, no placeholder to type into";
    EXPECT_FALSE(page->model.GetCommandState(Model::kSave).enabled);
    EXPECT_FALSE(page->model.GetCommandState(Model::kPaste).enabled);
    EXPECT_FALSE(page->model.Save());
    std::ifstream in(outside.Path() + "victim.css");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep { me: 1; }\n");
}

TEST_F(EditViewModelTest, AFailedLoadLeavesNoFileOpen) {
    const uint64_t id = page->sessions.Add("b.test", site, {"css/missing.css"});
    testutil::ScopedLogCapture log;
    page->model.OnClientJoined(id);
    EXPECT_EQ(page->model.GetCurrentFile(), "css/missing.css");
    EXPECT_FALSE(page->model.IsFileOpen());
    EXPECT_EQ(page->prompts.errors,
              std::vector<std::string>{"Unable to open css/missing.css: No such file or directory"});
    EXPECT_TRUE(page->grid.Tree().Rows().empty());
    EXPECT_EQ(States(), "------------");
}

// A reload of the colour file swaps the table in use; the document's values that are read later
// still point into the table it was read with, which must live until the next load.
TEST_F(EditViewModelTest, TheColourTableOfALoadLivesUntilTheNextLoad) {
    auto first = std::make_shared<CssColorList>();
    const std::weak_ptr<const CssColorList> watch = first;
    page->colours = std::move(first);
    OpenMain();
    ASSERT_TRUE(page->model.IsFileOpen());
    page->colours = std::make_shared<CssColorList>();
    EXPECT_FALSE(watch.expired());
    page->model.ChooseFile(IndexOfFile("css/extra.css"));
    ASSERT_TRUE(page->model.IsFileOpen());
    EXPECT_TRUE(watch.expired());
}

TEST_F(EditViewModelTest, AFileWithoutALocalCopyYetIsLoadedOnceItHasOne) {
    const uint64_t id = page->sessions.Add("b.test", "", {"css/main.css"});
    page->model.OnClientJoined(id);
    EXPECT_FALSE(page->model.IsFileOpen());
    EXPECT_TRUE(page->model.IsWaitingForLocalPath());
    EXPECT_TRUE(page->prompts.errors.empty()) << "a page that just joined is no failure";
    // The retry timer tries it again.
    COneShotTimer& retry = page->model.GetLoadRetryTimer();
    const auto tryAgain = [&] {
        clock.now += Model::kLoadRetryDelay;
        return retry.Poll();
    };
    ASSERT_TRUE(tryAgain());
    EXPECT_TRUE(page->model.IsWaitingForLocalPath());
    EXPECT_TRUE(retry.IsArmed());
    page->sessions.entries[id].folder = site;  // the worker placed the files
    ASSERT_TRUE(tryAgain());
    EXPECT_FALSE(page->model.IsWaitingForLocalPath());
    EXPECT_FALSE(retry.IsArmed());
    EXPECT_TRUE(page->model.IsFileOpen());
    EXPECT_EQ(page->model.GetLocalPath(), site + "css/main.css");
    EXPECT_FALSE(page->grid.Tree().Rows().empty());
}

TEST_F(EditViewModelTest, AFileWhoseCopyNeverComesIsTriedForAWhileAndThenLeft) {
    const uint64_t id = page->sessions.Add("b.test", "", {"css/main.css"});
    page->model.OnClientJoined(id);
    COneShotTimer& retry = page->model.GetLoadRetryTimer();
    int tries = 0;
    for (; retry.IsArmed() && tries <= Model::kLoadRetries; ++tries) {
        clock.now += Model::kLoadRetryDelay;
        ASSERT_TRUE(retry.Poll());
    }
    EXPECT_EQ(tries, Model::kLoadRetries);
    EXPECT_TRUE(page->model.IsWaitingForLocalPath());
    EXPECT_TRUE(page->prompts.errors.empty());
    // Choosing the file again starts the tries anew.
    page->model.ChooseFile(0);
    EXPECT_TRUE(retry.IsArmed());
}

// ---- Session removed ----

TEST_F(EditViewModelTest, ARemovedSessionKeepsUnsavedEdits) {
    const uint64_t id = OpenMain();
    page->sessions.entries[id].listed = false;
    page->model.OnSessionRemoved(id);
    EXPECT_FALSE(page->model.IsFileOpen()) << "nothing to keep: forgotten";
    EXPECT_TRUE(page->grid.Tree().Rows().empty());

    Fresh();
    const uint64_t kept = OpenMain();
    EditColour("blue");
    page->sessions.entries[kept].listed = false;
    page->model.OnSessionRemoved(kept);
    EXPECT_TRUE(page->model.IsFileOpen());
    EXPECT_TRUE(page->model.GetCommandState(Model::kSave).enabled);
    ASSERT_TRUE(page->model.Save());
    EXPECT_NE(Read("css/main.css").find("color: blue"), std::string::npos);
}

TEST_F(EditViewModelTest, AReplacedSessionAsksBeforeItsFileIsLoadedAgain) {
    const uint64_t first = OpenMain();
    EditColour("blue");
    page->sessions.entries[first].listed = false;
    const uint64_t again = page->sessions.Add("b.test", site, {"css/main.css", "css/extra.css"});
    page->prompts.answers = {Answer::Cancel};
    page->model.OnClientJoined(again);
    EXPECT_EQ(page->prompts.saveQuestions, 1);
    EXPECT_EQ(page->model.GetCurrentSession(), first) << "the edits stay on their file";
    EXPECT_TRUE(page->grid.IsModified());
    ASSERT_TRUE(page->model.Save());
    EXPECT_NE(Read("css/main.css").find("color: blue"), std::string::npos);

    // Unmodified, the new session simply takes over.
    page->model.ChooseFile(IndexOfFile("css/main.css"));
    EXPECT_EQ(page->model.GetCurrentSession(), again);
    EXPECT_EQ(page->prompts.saveQuestions, 1);
}

// ---- From the pages: filter and rules ----

TEST_F(EditViewModelTest, FiltersApplyAfterTheDelayAndOnlyFromTheCurrentSession) {
    const uint64_t id = OpenMain();
    const uint64_t other = page->sessions.Add("c.test", site, {"css/main.css"});
    page->model.OnClientJoined(other);
    ASSERT_EQ(page->model.GetCurrentSession(), id);

    page->model.OnApplyFilter(other, "b");
    EXPECT_EQ(page->model.GetFilterText(), "");
    page->model.OnApplyFilter(id, std::string(Model::kMaxFilterLength + 1, 'a'));
    EXPECT_EQ(page->model.GetFilterText(), "");

    page->model.OnApplyFilter(id, "b");
    EXPECT_EQ(page->host.filters, 1);
    clock.now += std::chrono::milliseconds(249);
    EXPECT_FALSE(page->model.GetFilterTimer().Poll());
    EXPECT_FALSE(At({0})->IsVisible() == false) << "not yet filtered";
    clock.now += std::chrono::milliseconds(1);
    EXPECT_TRUE(page->model.GetFilterTimer().Poll());
    EXPECT_FALSE(At({0})->IsVisible());
    EXPECT_TRUE(At({1, 0})->IsVisible());

    // Typing restarts the delay; Esc empties a filter and is otherwise not taken.
    page->model.SetFilterText("a");
    clock.now += std::chrono::milliseconds(200);
    page->model.SetFilterText("a,");
    clock.now += std::chrono::milliseconds(200);
    EXPECT_FALSE(page->model.GetFilterTimer().Poll());
    EXPECT_TRUE(page->model.OnEscape());
    EXPECT_EQ(page->model.GetFilterText(), "");
    EXPECT_FALSE(page->model.OnEscape());
}

TEST_F(EditViewModelTest, RulesFromPagesAreCheckedAndInsertedAtTheSelection) {
    const uint64_t id = OpenMain();
    const uint64_t other = page->sessions.Add("c.test", site, {"css/main.css"});
    page->model.OnClientJoined(other);
    const std::string before = gridtest::Written(page->document);
    testutil::ScopedLogCapture log;
    page->model.OnCreateRule(other, "h1");
    page->model.OnCreateRule(id, "a{b:c}");
    page->model.OnCreateRule(id, std::string(CssSelectorCheck::kMaxLength + 1, 'a'));
    EXPECT_EQ(gridtest::Written(page->document), before);
    EXPECT_EQ(page->host.raised, 0);

    // No selection: at the end of the sheet.
    page->grid.SetCurSel(nullptr);
    page->model.OnCreateRule(id, "h1");
    EXPECT_EQ(page->host.raised, 1);
    const css_rule_tag* last = AsCssRule(page->document.root->children.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->selectors, std::vector<std::string>{"h1"});
}

TEST_F(EditViewModelTest, PageEventsRunInOneBoundedBatchAndAnInsertShowsOnlyItsRows) {
    std::string sheet;
    for (int i = 0; i < 500; ++i)
        sheet += ".r" + std::to_string(i) + " { top: 1px; }\n";
    Write("css/main.css", sheet);
    const uint64_t id = OpenMain();
    ASSERT_EQ(page->document.root->children.size(), 500u);

    // An insert without a filter touches the new rule's rows and their ancestors only.
    const size_t shown = page->grid.Tree().Work().rowsShown;
    page->model.OnCreateRule(id, ".picked");
    EXPECT_EQ(page->document.root->children.size(), 501u);
    EXPECT_LE(page->grid.Tree().Work().rowsShown - shown, 10u);

    PageEventQueue events;
    int posts = 0;
    for (int i = 0; i < 1000; ++i) {
        posts += events.Push(sessionnotice::ApplyFilter(nullptr, id, "r" + std::to_string(i)));
        posts += events.Push(sessionnotice::CreateRule(nullptr, id, ".p" + std::to_string(i)));
    }
    EXPECT_EQ(posts, 1);
    EXPECT_LE(events.Waiting(), PageEventQueue::kMaxWaitingPerSession);
    page->model.RunPageEvents(events);
    EXPECT_EQ(page->model.GetFilterText(), "r999");
    EXPECT_EQ(events.Waiting(), 0u);
    EXPECT_LE(page->document.root->children.size(), 501u + PageEventQueue::kMaxWaitingPerSession);
}

TEST_F(EditViewModelTest, ATabSwitchBuildsNoRowsUnlessTheDocumentChanged) {
    const uint64_t id = OpenMain();
    const size_t built = page->grid.Tree().Work().rowsBuilt;
    ASSERT_GT(built, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(page->model.OnPageLeaving());
        EXPECT_TRUE(page->model.OnPageEntering());
    }
    EXPECT_EQ(page->grid.Tree().Work().rowsBuilt, built);
    EXPECT_EQ(page->grid.Tree().Rows().size(), 5u);

    // The file changed on disk and was loaded again: its rows are new.
    Write("css/main.css", ".y { left: 1px; }\n");
    Touch("css/main.css", 10);
    page->model.OnFileModified(id, page->model.GetLocalPath(), "css/main.css");
    const size_t reloaded = page->grid.Tree().Work().rowsBuilt;
    EXPECT_GT(reloaded, built);
    EXPECT_TRUE(page->model.OnPageEntering());
    EXPECT_EQ(page->grid.Tree().Work().rowsBuilt, reloaded);
    EXPECT_EQ(page->grid.Tree().Rows().size(), 2u);
}

TEST_F(EditViewModelTest, ARuleForADeclarationInAnAtRuleGoesBeforeItsRule) {
    const uint64_t id = OpenMain();
    page->grid.SetCurSel(At({1, 0, 0}));  // margin in b in @media screen
    page->model.OnCreateRule(id, ".picked");
    const css_rule_tag* media = AsCssRule(page->document.root->children[1]);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->children.size(), 2u);
    EXPECT_EQ(AsCssRule(media->children[0])->selectors, std::vector<std::string>{".picked"});
    EXPECT_EQ(page->preview.calls.size(), 1u) << "previewed in the pages";
}

// ---- Loading in the background ----

// Every real row of the list and below it is hidden.
bool AllHidden(const CCSSGridCtrlPropertyBase::RowList& rows) {
    for (const auto& row : rows)
        if ((row->GetCssNode() && row->IsVisible()) || !AllHidden(row->GetSubRows()))
            return false;
    return true;
}

TEST_F(EditViewModelTest, ABigSheetIsReadAndItsRowsBuiltOnTheWorker) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    constexpr int kRules = 5000;  // three rows a rule: several slices of a filter
    WriteBig(kRules);
    const uint64_t id = page->sessions.Add("b.test", site, {"css/big.css", "css/main.css"});
    page->model.OnClientJoined(id);
    page->model.ChooseFile(IndexOfFile("css/big.css"));

    // Reading: nothing parsed here, the grid empty, and no edit taken.
    EXPECT_TRUE(page->model.IsLoading());
    EXPECT_FALSE(page->model.IsFileOpen());
    EXPECT_TRUE(page->grid.Tree().Rows().empty());
    EXPECT_EQ(page->document.root, nullptr);
    EXPECT_EQ(States(), "------------");
    EXPECT_FALSE(page->model.Execute(Model::kPaste));
    page->model.OnCreateRule(id, ".picked");
    EXPECT_FALSE(page->model.Save());

    ASSERT_TRUE(page->host.WaitSheetsRead(1));
    EXPECT_NE(page->host.readOn, std::this_thread::get_id()) << "read on the worker";
    EXPECT_EQ(page->document.root, nullptr) << "taken on this thread only";
    ASSERT_TRUE(TakeSheet());
    // The document comes in with its rows: none is left to build here.
    ASSERT_NE(page->document.root, nullptr);
    EXPECT_EQ(page->document.root->children.size(), static_cast<size_t>(kRules)) << "the pick was dropped";
    EXPECT_FALSE(page->model.IsLoading());
    EXPECT_FALSE(page->model.GetSliceTimer().IsArmed()) << "no slice was asked for";
    EXPECT_TRUE(page->model.IsFileOpen());
    EXPECT_EQ(page->model.GetLocalPath(), site + "css/big.css");
    EXPECT_EQ(page->grid.Tree().Rows().size(), static_cast<size_t>(kRules) + 1);
    EXPECT_EQ(page->grid.Tree().Work().rowsBuilt, static_cast<size_t>(kRules) * 3);

    // A filter runs in slices too, and an edit between them keeps it on its rows.
    page->model.SetFilterText("zz-none");
    clock.now += Model::kFilterDelay;
    page->model.GetFilterTimer().Poll();
    ASSERT_TRUE(page->grid.Tree().IsFiltering());
    ASSERT_TRUE(page->model.RunSlice());
    EXPECT_FALSE(AllHidden(page->grid.Tree().Rows())) << "one slice hides only its own rows";
    page->grid.DeleteRow(page->grid.Tree().Rows().front().get());
    slicesRun = 0;
    while (page->model.RunSlice())
        ++slicesRun;
    EXPECT_GE(slicesRun, 1);
    EXPECT_TRUE(AllHidden(page->grid.Tree().Rows()));
}

// An open reads the tokens of no value (the window reads those of the rows it shows), but those of
// long values on the worker, and still knows every colour the values name, each once in its
// first spelling.
TEST_F(EditViewModelTest, AnOpenReadsTheTokensOfNoValueYetKnowsTheColours) {
    for (Model::Loading loading : {Model::Loading::kAtOnce, Model::Loading::kInBackground}) {
        SCOPED_TRACE(loading == Model::Loading::kAtOnce ? "at once" : "in the background");
        page = std::make_unique<Page>(clock, loading);
        postsTaken = 0;
        page->colours = viewtest::Colours();
        Write("css/big.css",
              ".a { color: Red; background: #0A0B0C url(x.png) }\n"
              "@media print { .b { border: 1px solid rgb(1, 2, 3); color: red; margin: 0 } }\n"
              ".c { background: url(data:image/png;base64," +
                  std::string(CSheetLoader::kLongValue, 'A') + ") }\n");
        page->model.OnClientJoined(page->sessions.Add("b.test", site, {"css/big.css"}));
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(page->model.IsFileOpen());
        std::vector<const css_rule_tag*> rules = {page->document.root};
        int declarations = 0;
        while (!rules.empty()) {
            const css_rule_tag* rule = rules.back();
            rules.pop_back();
            for (const css_node_tag* child : rule->children) {
                if (const css_rule_tag* sub = AsCssRule(child)) {
                    rules.push_back(sub);
                } else if (child->type == CSS_NODE_DECLARATION) {
                    ++declarations;
                    const auto* declaration = static_cast<const css_attribute_tag*>(child);
                    const bool isLong = declaration->value.size() >= CSheetLoader::kLongValue;
                    EXPECT_EQ(declaration->parts.DeferredText() == nullptr, isLong)
                        << declaration->name.view();
                }
            }
        }
        EXPECT_EQ(declarations, 6);
        std::vector<std::pair<int32_t, std::string>> colours;
        for (const auto& colour : page->grid.GetDocumentColours())
            colours.emplace_back(colour.type, colour.text);
        EXPECT_EQ(colours, (std::vector<std::pair<int32_t, std::string>>{{CSS_VALUE_NAMED_COLOR, "Red"},
                                                                         {CSS_VALUE_HASH_COLOR, "0A0B0C"},
                                                                         {CSS_VALUE_RGB, "1,2,3"}}));
    }
}

TEST_F(EditViewModelTest, AJoinWhileThePageIsHiddenReadsNothingUntilThePageIsEntered) {
    // Read at once (the join would parse there and then) and on the worker, as the window does.
    for (Model::Loading loading : {Model::Loading::kAtOnce, Model::Loading::kInBackground}) {
        SCOPED_TRACE(loading == Model::Loading::kAtOnce ? "at once" : "in the background");
        page = std::make_unique<Page>(clock, loading);
        postsTaken = 0;
        constexpr int kRules = 5000;
        WriteBig(kRules);
        page->host.shown = false;
        const uint64_t first = page->sessions.Add("b.test", site, {"css/big.css", "css/main.css"});
        page->model.OnClientJoined(first);
        // The lists show the session and its first file; nothing of the sheet is read or built.
        EXPECT_EQ(page->model.GetSessionSelection(), 0);
        EXPECT_EQ(page->model.GetCurrentSession(), first);
        EXPECT_EQ(page->model.GetCurrentFile(), "css/big.css");
        EXPECT_TRUE(page->model.IsLoadDeferred());
        EXPECT_FALSE(page->model.IsLoading());
        EXPECT_FALSE(page->model.IsFileOpen());
        EXPECT_EQ(page->document.root, nullptr);
        EXPECT_TRUE(page->grid.Tree().Rows().empty());
        EXPECT_EQ(page->grid.Tree().Work().rowsBuilt, 0u);

        // More pages of the site, and a new session that takes the site's item: still nothing
        // read; a page's filter for the session waits for the rows.
        page->model.OnClientJoined(first);
        page->sessions.entries[first].listed = false;
        const uint64_t again = page->sessions.Add("b.test", site, {"css/big.css", "css/main.css"});
        page->model.OnClientJoined(again);
        page->model.OnApplyFilter(again, "r12");
        EXPECT_EQ(page->model.GetCurrentSession(), again);
        EXPECT_TRUE(page->model.IsLoadDeferred());
        EXPECT_EQ(page->document.root, nullptr);
        EXPECT_EQ(page->grid.Tree().Work().rowsBuilt, 0u);

        // Entering the page reads the sheet and builds its rows, filtered.
        page->host.shown = true;
        EXPECT_TRUE(page->model.OnPageEntering());
        EXPECT_FALSE(page->model.IsLoadDeferred());
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(page->model.IsFileOpen());
        EXPECT_EQ(page->model.GetLocalPath(), site + "css/big.css");
        EXPECT_EQ(page->grid.Tree().Rows().size(), static_cast<size_t>(kRules) + 1);
        EXPECT_EQ(page->model.GetFilterText(), "r12");
        {
            std::lock_guard<std::mutex> lock(page->host.mutex);
            EXPECT_EQ(page->host.sheetsRead, loading == Model::Loading::kAtOnce ? 0 : 1)
                << "one read, once the page was entered";
        }

        // Once the page is left, an open the user asks for (from the Files page) reads at once.
        page->host.shown = false;
        page->model.SelectSessionFile(again, "css/main.css");
        EXPECT_FALSE(page->model.IsLoadDeferred());
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(page->model.IsFileOpen());
        EXPECT_EQ(page->model.GetLocalPath(), site + "css/main.css");
    }

    // A file the user opened on this computer is read at once, the page shown or not.
    page = std::make_unique<Page>(clock);
    page->host.shown = false;
    page->model.OnClientJoined(page->sessions.Add("Computer", site, {"css/main.css"}, "local"));
    EXPECT_FALSE(page->model.IsLoadDeferred());
    EXPECT_TRUE(page->model.IsFileOpen());
    EXPECT_EQ(page->model.GetLocalPath(), site + "css/main.css");
}

TEST_F(EditViewModelTest, ANewerOpenSupersedesTheOlderAndAFailedReadIsReported) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    WriteBig(20000);
    const uint64_t id = page->sessions.Add("b.test", site, {"css/big.css", "css/extra.css", "css/gone.css"});
    page->model.OnClientJoined(id);
    page->model.ChooseFile(IndexOfFile("css/big.css"));
    page->model.ChooseFile(IndexOfFile("css/extra.css"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(page->model.GetCurrentFile(), "css/extra.css");
    EXPECT_EQ(page->model.GetLocalPath(), site + "css/extra.css");
    EXPECT_EQ(edittest::Captions(page->grid), ".x|left|Add Property|Add Rule");
    EXPECT_EQ(page->document.filePath, site + "css/extra.css");
    // A late call for a superseded read changes nothing.
    page->model.OnSheetRead();
    EXPECT_EQ(edittest::Captions(page->grid), ".x|left|Add Property|Add Rule");

    testutil::ScopedLogCapture log;
    page->model.ChooseFile(IndexOfFile("css/gone.css"));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(page->model.IsFileOpen());
    EXPECT_EQ(page->prompts.errors,
              std::vector<std::string>{"Unable to open css/gone.css: No such file or directory"});
    EXPECT_TRUE(page->grid.Tree().Rows().empty());
}

// A big sheet's save: its text made a slice at a time, written on the worker; what is written is
// the document as it was when Save was pressed, and edits made meanwhile keep the grid modified.
TEST_F(EditViewModelTest, ABackgroundSaveWritesTheDocumentAsSaveFoundItAndKeepsLaterEdits) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    constexpr int kRules = 3 * static_cast<int>(Model::kSaveItemsPerSlice);
    WriteBig(kRules);
    const std::string before = Read("css/big.css");
    const uint64_t id = page->sessions.Add("b.test", site, {"css/big.css"});
    page->model.OnClientJoined(id);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(page->model.IsFileOpen());
    EditColour("blue");
    const std::string pressed = gridtest::Written(page->document);
    const int postsBefore = postsTaken;

    ASSERT_TRUE(page->model.Save());
    EXPECT_EQ(Read("css/big.css"), before) << "nothing written while the window's loop turns";
    ASSERT_TRUE(page->model.RunSlice());
    EXPECT_EQ(Read("css/big.css"), before);
    // Edits in the part already written and in the part still to come.
    EditColour("green");
    auto* last = dynamic_cast<CCSSGridCtrlPropertyValue*>(page->grid.Tree().AtPath({0, kRules - 1}));
    ASSERT_NE(last, nullptr);
    page->grid.SetCurSel(last);
    ASSERT_TRUE(page->grid.EditValuePart(last));
    page->grid.Edit().SetText("teal");
    page->grid.EndEditItem(true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(postsTaken, postsBefore + 1) << "the worker told of the save";
    EXPECT_NE(page->host.readOn, std::this_thread::get_id());
    EXPECT_EQ(Read("css/big.css"), pressed);
    EXPECT_TRUE(page->grid.IsModified());
    EXPECT_TRUE(page->model.GetCommandState(Model::kSave).enabled);
    // The save's own change of the file is no outside change.
    page->model.OnFileModified(id, site + "css/big.css", "/css/big.css");
    EXPECT_TRUE(page->prompts.reloadQuestions.empty());

    // The next Save writes them; one that fails says why once written, and keeps the mark.
    ASSERT_TRUE(page->model.Save());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Read("css/big.css"), gridtest::Written(page->document));
    EXPECT_FALSE(page->grid.IsModified());
    EditColour("olive");
    testutil::ScopedLogCapture log;
    testutil::RemoveTree(site);
    ASSERT_TRUE(page->model.Execute(Model::kSave));
    EXPECT_TRUE(page->prompts.errors.empty());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(page->grid.IsModified());
    EXPECT_EQ(page->prompts.errors,
              std::vector<std::string>{std::string("Unable to save css/big.css: ") + std::strerror(ENOENT)});
}

// Leaving the page (or dropping the document) while a save is written waits for it: its outcome
// decides whether edits remain.
TEST_F(EditViewModelTest, LeavingThePageDuringABackgroundSaveAsksNothingOnceItIsWritten) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    WriteBig(3 * static_cast<int>(Model::kSaveItemsPerSlice));
    page->model.OnClientJoined(page->sessions.Add("b.test", site, {"css/big.css"}));
    ASSERT_TRUE(Settle());
    EditColour("blue");
    const std::string pressed = gridtest::Written(page->document);
    ASSERT_TRUE(page->model.Save());
    EXPECT_TRUE(page->model.PromptSave());
    EXPECT_EQ(page->prompts.saveQuestions, 0);
    EXPECT_FALSE(page->model.IsSaving());
    EXPECT_EQ(Read("css/big.css"), pressed);
    EXPECT_FALSE(page->grid.IsModified());
}

// "No" to an outside change shows the pages the document again a slice at a time, each slice
// reading the document as it stands, so that a rule taken out meanwhile moves nothing past a rule.
TEST_F(EditViewModelTest, NoToAnOutsideChangeShowsThePagesTheDocumentInSlices) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    constexpr int kRules = 3 * static_cast<int>(Model::kPreviewRulesPerSlice) + 5;
    WriteBig(kRules);
    const uint64_t id = page->sessions.Add("b.test", site, {"css/big.css"});
    page->model.OnClientJoined(id);
    ASSERT_TRUE(Settle());
    EditColour("blue");
    Write("css/big.css", "a { color: teal; }\n");
    Touch("css/big.css", 10);
    page->prompts.reload = false;
    page->preview.calls.clear();
    page->model.OnFileModified(id, site + "css/big.css", "/css/big.css");
    EXPECT_EQ(page->prompts.reloadQuestions, std::vector<std::string>{"css/big.css"});
    EXPECT_GT(page->preview.calls.size(), 0u);
    EXPECT_LE(page->preview.calls.size(), Model::kPreviewRulesPerSlice)
        << "one slice, then the window's loop";
    // A rule already shown is taken out before the next slice.
    page->grid.DeleteRow(page->grid.Tree().Rows()[1].get());
    ASSERT_TRUE(Settle());
    const auto shown = [&](const std::string& rule) {
        return std::count(page->preview.calls.begin(), page->preview.calls.end(), "preview " + rule);
    };
    EXPECT_GE(shown(".r0{color:blue;margin:0px;}"), 1);
    for (int i = 2; i < kRules; ++i) {
        const std::string rule = ".r" + std::to_string(i) + "{color:red;margin:" + std::to_string(i) + "px;}";
        ASSERT_GE(shown(rule), 1) << rule;
    }
    EXPECT_TRUE(page->grid.IsModified());
}

// The colour list's document colours are sorted on the worker with the rows; opening the list
// again reads nothing, and a rule put in reads only its own colours.
TEST_F(EditViewModelTest, TheColourListsColoursAreSortedOnTheWorkerAndThenOnlyExtended) {
    page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
    page->colours = viewtest::Colours();
    constexpr int kRules = 5000;
    std::string css;
    char rule[64];
    for (int i = 0; i < kRules; ++i) {
        std::snprintf(rule, sizeof rule, ".s%d { color: #%06x; }\n", i, (i * 7919) & 0xffffff);
        css += rule;
    }
    Write("css/big.css", css);
    page->model.OnClientJoined(page->sessions.Add("b.test", site, {"css/big.css"}));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(page->grid.GetDocumentColours().size(), static_cast<size_t>(kRules));

    const std::shared_ptr<const SortedDocumentColours> sorted =
        page->grid.Tree().SortedColours(page->colours);
    EXPECT_EQ(page->grid.Tree().Work().coloursSorted, 0u) << "sorted on the worker";
    ASSERT_EQ(sorted->size(), static_cast<size_t>(kRules));
    for (size_t i = 1; i < sorted->size(); ++i)
        ASSERT_LE(sorted->Label(i - 1), sorted->Label(i)) << i;
    EXPECT_EQ(page->grid.Tree().SortedColours(page->colours), sorted);
    EXPECT_EQ(page->grid.Tree().Work().coloursSorted, 0u);

    page->clipboard.Put(".new { color: #000001; background: Red }");
    page->grid.SetCurSel(page->grid.Tree().Rows().front().get());
    ASSERT_TRUE(page->model.Execute(Model::kPaste));
    const std::shared_ptr<const SortedDocumentColours> extended =
        page->grid.Tree().SortedColours(page->colours);
    EXPECT_EQ(page->grid.Tree().Work().coloursSorted, 2u);
    ASSERT_EQ(extended->size(), static_cast<size_t>(kRules) + 2);
    EXPECT_EQ(extended->Label(1), "#000001");
    for (size_t i = 1; i < extended->size(); ++i)
        ASSERT_LE(extended->Label(i - 1), extended->Label(i)) << i;
    EXPECT_EQ(extended->Label(extended->size() - 1), "red");
    EXPECT_EQ(sorted->size(), static_cast<size_t>(kRules)) << "a list already open keeps what it showed";
}

TEST_F(EditViewModelTest, APageThatGoesWhileASheetLoadsStopsItsWorker) {
    WriteBig(200000);
    for (int step = 0; step < 2; ++step) {
        page = std::make_unique<Page>(clock, Model::Loading::kInBackground);
        const uint64_t id = page->sessions.Add("b.test", site, {"css/big.css"});
        page->model.OnClientJoined(id);
        ASSERT_TRUE(page->model.IsLoading());
        if (step == 1) {
            // Gone with the read sheet and its rows waiting to be taken.
            ASSERT_TRUE(page->host.WaitSheetsRead(1));
        }
        page.reset();  // joins the worker; what it read is freed (the leak checker's builds look)
    }
}

}  // namespace
