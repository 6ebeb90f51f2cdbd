// The file and folder edit control on a real display: its button, Ctrl+'.', the parent's veto,
// drops, the button's side, the flat look and where its dialogs start.
#include "controls/FileEditCtrl.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"

using namespace controls;

namespace {

// Dialogs that answer from the test and write down what they were asked.
class FakeDialogs : public IFileEditDialogs {
public:
    // Shared by the fixture and each fake: tests put the answers here before a browse and read
    // back what was asked; an empty answer makes the fake report a cancelled dialog.
    struct Log {
        int folderCalls = 0;
        std::string folderStart;
        std::vector<FileRequest> fileRequests;
        std::optional<std::string> folderAnswer;
        std::optional<std::vector<std::string>> fileAnswer;
    };
    // Keeps only a reference, so the log must outlive every control that holds this fake; the
    // fixture's member does, since the controls go with the frame in TearDown.
    explicit FakeDialogs(Log& log) : m_log(log) {}
    // Ignores the parent and the second string; only the call count and the start folder are kept,
    // and the start is overwritten on every call, even with an empty one.
    std::optional<std::string> BrowseFolder(wxWindow*, const std::string&,
                                            const std::string& start) override {
        ++m_log.folderCalls;
        m_log.folderStart = start;
        return m_log.folderAnswer;
    }
    // Requests are appended in call order, so a test reads the nth browse at fileRequests[n-1].
    std::optional<std::vector<std::string>> BrowseFiles(wxWindow*, const FileRequest& request) override {
        m_log.fileRequests.push_back(request);
        return m_log.fileAnswer;
    }

private:
    Log& m_log;
};

class FileEditCtrlTest : public ::testing::Test {
protected:
    // Each test gets a frame whose panel holds the controls under test and a plain text control,
    // other, that takes the focus elsewhere; the panel's handlers write every file edit event in
    // arrival order, and vetoBefore and vetoAfter let a test refuse at either step.
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "File edit", wxPoint(40, 40), wxSize(480, 140));
        panel = new wxPanel(frame);
        sizer = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(sizer);
        other = new wxTextCtrl(panel, wxID_ANY);
        panel->Bind(wxEVT_FILEEDIT_BEFORE_BROWSE, [this](CFileEditEvent& event) {
            events.push_back("before");
            // A veto here stops the browse before any dialog: folderCalls stays 0.
            if (vetoBefore)
                event.Veto();
        });
        panel->Bind(wxEVT_FILEEDIT_AFTER_BROWSE, [this](CFileEditEvent& event) {
            // A cancelled browse carries no text, written as "(cancelled)" so tests tell it from
            // an empty path.
            events.push_back("after " + event.GetText().value_or("(cancelled)"));
            if (vetoAfter)
                event.Veto();
        });
        panel->Bind(wxEVT_FILEEDIT_AFTER_DROP, [this](CFileEditEvent& event) {
            // The after-drop event shares vetoAfter with the after-browse one, so one flag refuses
            // both.
            events.push_back("drop " + event.GetText().value_or(""));
            if (vetoAfter)
                event.Veto();
        });
    }
    void TearDown() override {
        // A top-level window is deleted on a later turn of the event loop; running pending events
        // here finishes that before the next test builds its frame.
        frame->Destroy();
        testutil::RunPendingEvents();
    }

    // Each call adds a new control with its own fake dialogs over the shared log, then takes other
    // out and puts it back so it stays last in the sizer; the wait for a height over 10 ensures
    // screen rectangles and positions are real before a test clicks them.
    CFileEditCtrl* Add(int flags, const std::string& text = "") {
        auto* edit = new CFileEditCtrl(panel, wxID_ANY, flags, wxString::FromUTF8(text));
        edit->SetDialogs(std::make_unique<FakeDialogs>(log));
        sizer->Detach(other);
        sizer->Add(edit, 0, wxEXPAND | wxALL, 12);
        sizer->Add(other, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
        panel->Layout();
        frame->Show();
        EXPECT_TRUE(
            testutil::RunEventsUntil([&] { return edit->IsShownOnScreen() && edit->GetSize().y > 10; }));
        testutil::RunPendingEvents();
        return edit;
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxBoxSizer* sizer = nullptr;
    wxTextCtrl* other = nullptr;
    FakeDialogs::Log log;
    std::vector<std::string> events;
    bool vetoBefore = false;
    bool vetoAfter = false;
};

}  // namespace

TEST_F(FileEditCtrlTest, ButtonBrowsesForAFolderAndTheParentMayVeto) {
    testutil::TempFolder folder;
    CFileEditCtrl* edit = Add(kFecFolder | kFecButtonTip | kFecEditTip, folder.Path());
    edit->SetEditTooltipText("Local web server path");
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "file-edit-control"));
    const wxRect rect = edit->GetScreenRect();
    // Aims at the middle of the button's width from the control's right edge; the pending events
    // between move and click let the hover register first.
    auto clickButton = [&] {
        // The button is drawn by the control itself, at its right end.
        wxUIActionSimulator simulator;
        simulator.MouseMove(rect.GetRight() - edit->GetButtonSize().x / 2,
                            rect.GetTop() + rect.GetHeight() / 2);
        testutil::RunPendingEvents(3);
        simulator.MouseClick();
        testutil::RunPendingEvents(5);
    };

    vetoBefore = true;
    clickButton();
    EXPECT_EQ(std::vector<std::string>{"before"}, events);
    EXPECT_EQ(0, log.folderCalls);

    // The browser starts in the text's folder; the chosen folder loses its final '/'.
    vetoBefore = false;
    events.clear();
    // The trailing '/' is given on purpose: both the after event and the text come out without it.
    log.folderAnswer = "/srv/site/";
    clickButton();
    EXPECT_EQ((std::vector<std::string>{"before", "after /srv/site"}), events);
    // Only the first size-1 characters of each side are compared, so a trailing separator on
    // either one does not matter.
    EXPECT_EQ(FileEditLogic::MakeAbsolute(folder.Path()).substr(0, folder.Path().size() - 1),
              log.folderStart.substr(0, folder.Path().size() - 1));
    EXPECT_EQ("/srv/site", edit->GetValue().utf8_string());

    // A vetoed result leaves the text; a cancelled browse says so.
    vetoAfter = true;
    events.clear();
    log.folderAnswer = "/other";
    // The shortcut reaches the browse through key events, so the test waits for both events
    // instead of checking at once.
    testutil::FocusOn(edit->GetTextCtrl());
    testutil::PressKey('.', wxMOD_CONTROL);
    // Both events still arrive under vetoAfter: the veto keeps the text, not the event.
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"before", "after /other"}), events);
    EXPECT_EQ("/srv/site", edit->GetValue().utf8_string());
    vetoAfter = false;
    events.clear();
    log.folderAnswer.reset();
    edit->Browse();
    EXPECT_EQ((std::vector<std::string>{"before", "after (cancelled)"}), events);
    EXPECT_EQ("/srv/site", edit->GetValue().utf8_string());
    // The text now names a folder that does not exist, so the browser is given an empty start.
    EXPECT_EQ("", log.folderStart);  // "/srv/site" does not exist here
}

TEST_F(FileEditCtrlTest, DropsFlagsAndTheButtonsSide) {
    CFileEditCtrl* edit = Add(kFecFolder | kFecButtonLeft);
    // Three paths are dropped but only the first is taken, with one drop event for it.
    edit->DropItems({"/d/a", "/d/b", "/e/c"});
    EXPECT_EQ("/d/a", edit->GetValue().utf8_string());
    EXPECT_EQ(std::vector<std::string>{"drop /d/a"}, events);
    vetoAfter = true;
    // Under vetoAfter the drop is refused and the text keeps "/d/a".
    edit->DropItems({"/d/z"});
    EXPECT_EQ("/d/a", edit->GetValue().utf8_string());

    // The text area starts after the button at the left end.
    EXPECT_GE(edit->GetTextCtrl()->GetPosition().x, edit->GetButtonSize().x);
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "file-edit-control-left"));

    // Folder with open and zero are both refused, and a refused SetFlags leaves the flags as they
    // were.
    EXPECT_FALSE(edit->SetFlags(kFecFolder | kFecOpen));
    EXPECT_FALSE(edit->SetFlags(0));
    EXPECT_EQ(kFecFolder | kFecButtonLeft, edit->GetFlags());
    EXPECT_TRUE(edit->SetFlagsFromDialog());
    EXPECT_EQ(kFecFolder | kFecButtonLeft | kFecButtonTip | kFecEditTip, edit->GetFlags());
}

TEST_F(FileEditCtrlTest, FileDialogStartsAtTheFirstPathAndJoinsTheSelection) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "site/a.css", "x"));
    // The text lists the first file as a full path and later ones as bare names after "; ", read
    // relative to the first file's folder.
    CFileEditCtrl* edit = Add(kFecOpen | kFecMultiple, folder / "site/a.css; b.css");
    log.fileAnswer = std::vector<std::string>{folder / "site/c.css", folder / "site/d.css"};
    edit->Browse();
    ASSERT_EQ(1u, log.fileRequests.size());
    EXPECT_EQ("a.css", log.fileRequests[0].fileName);
    EXPECT_EQ(folder / "site/", log.fileRequests[0].folder);
    EXPECT_TRUE(log.fileRequests[0].mustExist && log.fileRequests[0].multiple && !log.fileRequests[0].save);
    // The two chosen files are written back the same way: the first in full, the second by name
    // only.
    EXPECT_EQ(folder / "site/c.css; d.css", edit->GetValue().utf8_string());

    // GetNextPathName advances pos in place and gives each entry as a full path, the bare name
    // included.
    size_t pos = edit->GetStartPosition();
    EXPECT_EQ(folder / "site/c.css", edit->GetNextPathName(pos));
    EXPECT_EQ(folder / "site/d.css", edit->GetNextPathName(pos));

    // A save dialog for a file that does not exist yet starts in its nearest existing folder.
    CFileEditCtrl* save = Add(kFecSave, folder / "site/new/page.css");
    log.fileAnswer.reset();
    save->Browse();
    ASSERT_EQ(2u, log.fileRequests.size());
    EXPECT_EQ("page.css", log.fileRequests[1].fileName);
    EXPECT_EQ(folder / "site/", log.fileRequests[1].folder);
    EXPECT_EQ(folder / "site/new/page.css", save->GetValue().utf8_string());
}

TEST_F(FileEditCtrlTest, FlatLookIsRaisedWhileFocused) {
    CFileEditCtrl* edit = Add(kFecFolder | kFecFlat | kFecGreyDots);
    // The pointer away from the control: hovering raises it too.
    wxUIActionSimulator simulator;
    // The pointer rests on other, so only the focus, not hovering, can raise the control.
    const wxRect away = other->GetScreenRect();
    simulator.MouseMove(away.GetLeft() + 4, away.GetBottom() - 2);
    testutil::FocusOn(other);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return edit->IsButtonFlat(); }));
    // Shift+Tab from other takes the focus into the control, which then shows raised; Tab takes it
    // away again.
    testutil::PressKey(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return !edit->IsButtonFlat(); }));
    testutil::PressKey(WXK_TAB);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return edit->IsButtonFlat(); }));
}

extern "C" {
void* gtk_settings_get_default();
void g_object_set(void* object, const char* name, ...);
}

// Taking the focus selects the whole text, whatever the desktop's setting for entries says.
TEST_F(FileEditCtrlTest, TakingTheFocusSelectsTheWholeText) {
    struct SelectOnFocus {
        // Turns the desktop setting off for this test; the destructor sets it back to 1 rather
        // than to what it was.
        explicit SelectOnFocus(int on) {
            g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", on, nullptr);
        }
        ~SelectOnFocus() {
            g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", 1, nullptr);
        }
    } off(0);
    CFileEditCtrl* edit = Add(kFecFolder, "/home/user/sites/a-rather-long-folder-name");
    wxTextCtrl* text = edit->GetTextCtrl();
    // With the caret at 4 and the desktop's select-on-focus off, a selection from 0 to the end can
    // only come from the control.
    text->SetInsertionPoint(4);
    testutil::FocusOn(other);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return other->HasFocus(); }));
    testutil::PressKey(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(testutil::RunEventsUntil([&] {
        long from = 0, to = 0;
        text->GetSelection(&from, &to);
        return text->HasFocus() && from == 0 && to == text->GetLastPosition();
    }));
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "file-edit-focused"));
}

TEST_F(FileEditCtrlTest, DisabledButtonDrawsEmbossedDots) {
    CFileEditCtrl* edit = Add(kFecFolder, "/srv/site");
    edit->Disable();
    testutil::RunPendingEvents();
    const wxImage image = edit->GetBitmapDisabled().ConvertToImage();
    ASSERT_TRUE(image.IsOk());
    // The test works out the dot geometry with the same layout function and checks pixels against
    // it.
    const FileEditLogic::Dots dots = FileEditLogic::DotLayout(image.GetWidth(), image.GetHeight(), false);
    ASSERT_TRUE(dots.drawn);
    ASSERT_GE(dots.diameter, 2) << "a button this size draws circles";
    const auto colourAt = [&](int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // For example with left 5, spacing 6, top 4 and diameter 3, dot 1 starts at 11 with middle
        // 5: shadow is read at (12, 5) and highlight at (14, 6).
        const int left = dots.left + i * dots.spacing, middle = dots.top + dots.diameter / 2;
        // The shadow dot where the dot is, its highlight showing one pixel right and below.
        EXPECT_EQ(colourAt(left + dots.diameter / 2, middle), shadow);
        EXPECT_EQ(colourAt(left + dots.diameter, middle + 1), highlight);
    }
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "file-edit-disabled"));
}
