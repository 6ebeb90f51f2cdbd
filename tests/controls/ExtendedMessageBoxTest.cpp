// The message box on a real display: answered by keys and clicks, counted down, asked from
// worker threads (two at once, and cancelled while they wait), copied with Ctrl+C.
#include "controls/ExtendedMessageBox.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "controls/UiPrompter.h"
#include "tests/support/WxTestSupport.h"

using namespace controls;
using testutil::FindShown;
using testutil::UiScript;

namespace {

class MemoryStore : public IAnswerStore {
public:
    std::optional<uint32_t> ReadAnswer(const std::string& key) override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    void WriteAnswer(const std::string& key, uint32_t value) override { values[key] = value; }
    std::map<std::string, uint32_t> values;
};

// A step that waits for the shown box and keeps it in box.
std::function<bool()> WaitForBox(CExtendedMessageDialog*& box) {
    return [&box] {
        box = FindShown<CExtendedMessageDialog>();
        return box && box->IsShownOnScreen();
    };
}

extern "C" {
void* gtk_widget_get_window(void* widget);
void* gdk_atom_intern(const char* name, int onlyIfExists);
int gdk_property_get(void* window, void* property, void* type, unsigned long offset, unsigned long length,
                     int pdelete, void** actualType, int* actualFormat, int* actualLength,
                     unsigned char** data);
void g_free(void* memory);
}

// Whether the desktop may offer to close window: the Motif hints its X window carries, read as a
// window manager reads them (no functions hint: every function).
bool DesktopMayClose(wxWindow* window) {
    constexpr long kFunctionsHint = 1, kAllFunctions = 1, kCloseFunction = 0x20;
    void* type = nullptr;
    int format = 0, length = 0;
    unsigned char* data = nullptr;
    if (!gdk_property_get(gtk_widget_get_window(window->GetHandle()), gdk_atom_intern("_MOTIF_WM_HINTS", 0),
                          nullptr, 0, 5, 0, &type, &format, &length, &data))
        return true;
    const auto* hints = reinterpret_cast<const long*>(data);
    const bool enough = format == 32 && length >= static_cast<int>(2 * sizeof(long));
    const long flags = enough ? hints[0] : 0, functions = enough ? hints[1] : 0;
    g_free(data);
    if (!(flags & kFunctionsHint))
        return true;
    // With "all" set the bits name the functions taken away.
    return (functions & kAllFunctions) ? !(functions & kCloseFunction) : (functions & kCloseFunction) != 0;
}

std::string ClipboardText() {
    std::string text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            text = data.GetText().utf8_string();
        wxTheClipboard->Close();
    }
    return text;
}

}  // namespace

TEST(ExtendedMessageBoxTest, BoxesAnsweredByKeysAndClicks) {
    struct Case {
        const char* name;
        unsigned style;
        std::vector<std::string> actions;  // "esc", "enter", "click <id>"
        int expected;
    } cases[] = {
        {"message-box-ok", kMbOk | kMbIconInformation, {"esc"}, kIdOk},
        {"message-box-yes-no", kMbYesNo | kMbIconWarning, {"esc", "click 7"}, kIdNo},  // Esc does nothing
        {"message-box-yes-no-cancel", kMbYesNoCancel | kMbIconQuestion, {"esc"}, kIdCancel},
        {"message-box-default-second", kMbAbortRetryIgnore | kMbIconError | 0x100, {"enter"}, kIdRetry},
        {"message-box-to-all", kMbYesNo | kMbYesToAll | kMbNoToAll, {"click 19"}, kIdYesToAll},
    };
    for (const Case& c : cases) {
        CExtendedMessageDialog* box = nullptr;
        std::vector<std::function<bool()>> steps = {WaitForBox(box), [&] {
                                                        EXPECT_TRUE(testutil::SaveScreenshot(box, c.name));
                                                        return true;
                                                    }};
        for (const std::string& action : c.actions)
            steps.push_back([&box, action] {
                if (action == "esc" || action == "enter") {
                    testutil::FocusOn(box->GetBoxButton(box->Model().DefaultId()));
                    testutil::PressKey(action == "esc" ? WXK_ESCAPE : WXK_RETURN);
                } else {
                    testutil::ClickOn(box->GetBoxButton(std::stoi(action.substr(6))));
                }
                return true;
            });
        UiScript script(steps);
        const int result = ExtendedMessageBox(nullptr, nullptr,
                                              "Failed to connect to site.test\n\nThe server did not answer.",
                                              "Glimmora", c.style | kMbNoSound);
        EXPECT_EQ(c.expected, result) << c.name;
        EXPECT_TRUE(script.Done()) << c.name;
    }
}

TEST(ExtendedMessageBoxTest, TickedCheckBoxIsRememberedAndAnswersNextTime) {
    MemoryStore store;
    MESSAGE_BOX_PARAMS params;
    params.rememberKey = "Ask Upload";
    params.answerStore = &store;
    params.useCustomCaptions = true;
    params.captions[kCapYes] = "&Upload";
    CExtendedMessageDialog* box = nullptr;
    UiScript script({WaitForBox(box),
                     [&] {
                         testutil::ClickOn(box->GetCheckBox());
                         return box->GetCheckBox()->IsChecked();
                     },
                     [&] {
                         EXPECT_TRUE(testutil::SaveScreenshot(box, "message-box-check-box"));
                         testutil::ClickOn(box->GetBoxButton(kIdYes));
                         return true;
                     }});
    const unsigned style = kMbYesNo | kMbDontAskAgain | kMbIconQuestion | kMbNoSound;
    EXPECT_EQ(0x1000006,
              ExtendedMessageBox(&params, nullptr, "Upload the style sheet now?", "Glimmora", style));
    EXPECT_EQ(0x1000006u, store.values["Ask Upload"]);
    // Answered without a window.
    EXPECT_EQ(0x1000006,
              ExtendedMessageBox(&params, nullptr, "Upload the style sheet now?", "Glimmora", style));
    EXPECT_FALSE(FindShown<CExtendedMessageDialog>());
}

TEST(ExtendedMessageBoxTest, CountdownShowsAtOnceAndPressesTheDefault) {
    MESSAGE_BOX_PARAMS params;
    params.timeoutSeconds = 2;
    CExtendedMessageDialog* box = nullptr;
    std::string firstLabel;
    UiScript script({WaitForBox(box), [&] {
                         firstLabel = box->GetBoxButton(kIdNo)->GetLabel().utf8_string();
                         EXPECT_TRUE(testutil::SaveScreenshot(box, "message-box-countdown"));
                         return true;
                     }});
    const int result = ExtendedMessageBox(&params, nullptr, "Restart Glimmora to finish the update?",
                                          "Glimmora", kMbYesNo | 0x100 | kMbNoSound);
    EXPECT_EQ("&No = 2", firstLabel);
    EXPECT_EQ(static_cast<int>(kIdNo | kMbTimeout), result);
    EXPECT_EQ(kIdNo, ButtonIdOf(result));
}

TEST(ExtendedMessageBoxTest, CtrlCCopiesTheBoxAsText) {
    CExtendedMessageDialog* box = nullptr;
    UiScript script({WaitForBox(box),
                     [&] {
                         testutil::FocusOn(box->GetBoxButton(kIdOk));
                         testutil::PressKey('C', wxMOD_CONTROL);
                         return true;
                     },
                     [&] {
                         testutil::PressKey(WXK_ESCAPE);
                         return true;
                     }});
    EXPECT_EQ(kIdOk, ExtendedMessageBox(nullptr, nullptr, "Text", "Title", kMbOk | kMbNoSound));
    EXPECT_EQ(
        "---------------------------\r\nTitle\r\n---------------------------\r\nText\r\n"
        "---------------------------\r\nOK   \r\n---------------------------\r\n",
        ClipboardText());
}

// Two workers wait at once while the user-interface thread runs; each gets its own answer, in
// whichever order the user answers.
TEST(ExtendedMessageBoxTest, WorkersWaitAtOnceAndGetTheirOwnAnswers) {
    std::atomic<int> first{0}, second{0};
    std::thread a(
        [&] { first = ExtendedMessageBox(nullptr, nullptr, "First worker", "One", kMbYesNo | kMbNoSound); });
    std::thread b([&] {
        second = ExtendedMessageBox(nullptr, nullptr, "Second worker", "Two", kMbOkCancel | kMbNoSound);
    });
    ASSERT_TRUE(testutil::RunEventsUntil(
        [] { return testutil::FindAllShown<CExtendedMessageDialog>().size() == 2; }));
    CExtendedMessageDialog* one = nullptr;
    CExtendedMessageDialog* two = nullptr;
    for (CExtendedMessageDialog* box : testutil::FindAllShown<CExtendedMessageDialog>())
        (box->Model().Title() == "One" ? one : two) = box;
    ASSERT_TRUE(one && two);
    testutil::RunEventsUntil([&] { return one->IsShownOnScreen() && two->IsShownOnScreen(); });
    two->Move(one->GetPosition() + wxPoint(0, one->GetSize().y + 20));
    testutil::RunPendingEvents();
    testutil::ClickOn(two->GetBoxButton(kIdOk));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return second != 0; }));
    EXPECT_EQ(0, first);
    testutil::ClickOn(one->GetBoxButton(kIdYes));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return first != 0; }));
    a.join();
    b.join();
    EXPECT_EQ(kIdYes, first);
    EXPECT_EQ(kIdOk, second);
}

// A shutdown answers a waiting worker at once, without the user-interface thread, and closes
// its box; later asks are answered at once too.
TEST(ExtendedMessageBoxTest, CancelledPromptsEndTheWaitAndCloseTheBox) {
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
    std::thread worker([&] {
        result = ExtendedMessageBox(nullptr, nullptr, "Waiting", "Glimmora", kMbYesNo | kMbNoSound);
        done = true;
    });
    ASSERT_TRUE(testutil::RunEventsUntil([] { return FindShown<CExtendedMessageDialog>() != nullptr; }));
    CUiPrompter::Shared().CancelAll();
    // The user-interface thread runs nothing meanwhile: the wait ends on its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    worker.join();
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(testutil::RunEventsUntil([] { return FindShown<CExtendedMessageDialog>() == nullptr; }));
    std::thread later([&] { result = ExtendedMessageBox(nullptr, nullptr, "Later", "Glimmora", kMbOk); });
    later.join();
    EXPECT_EQ(-1, result);
    CUiPrompter::Shared().Resume();

    // The closed box may still be the active window while it waits to be deleted: a box asked
    // now must not become its child and go with it.
    CExtendedMessageDialog* box = nullptr;
    UiScript script({WaitForBox(box),
                     [] {
                         testutil::RunPendingEvents();  // deletes what waits to be deleted
                         return true;
                     },
                     [&] {
                         testutil::ClickOn(box->GetBoxButton(kIdOk));
                         return true;
                     }});
    EXPECT_EQ(kIdOk, ExtendedMessageBox(nullptr, nullptr, "After", "Glimmora", kMbOk | kMbNoSound));
}

// A button pressed while the box is being shown, before its modal loop runs, ends the box with
// that answer once the loop starts.
TEST(ExtendedMessageBoxTest, APressBeforeTheModalLoopRunsEndsIt) {
    class PressOnShow : public wxEventFilter {
    public:
        int FilterEvent(wxEvent& event) override {
            auto* box = dynamic_cast<CExtendedMessageDialog*>(event.GetEventObject());
            if (event.GetEventType() == wxEVT_SHOW && box && !pressed) {
                pressed = true;
                wxCommandEvent click(wxEVT_BUTTON, kIdNo);
                click.SetEventObject(box->GetBoxButton(kIdNo));
                box->GetBoxButton(kIdNo)->GetEventHandler()->ProcessEvent(click);
            }
            return Event_Skip;
        }
        bool pressed = false;
    } filter;
    // Should the box stay open, Yes ends it and the test fails instead of hanging.
    CExtendedMessageDialog* box = nullptr;
    UiScript rescue({WaitForBox(box),
                     [&] {
                         testutil::ClickOn(box->GetBoxButton(kIdYes));
                         return true;
                     }},
                    2000);
    wxEvtHandler::AddFilter(&filter);
    const int result = ExtendedMessageBox(nullptr, nullptr, "Early", "Glimmora", kMbYesNo | kMbNoSound);
    wxEvtHandler::RemoveFilter(&filter);
    EXPECT_TRUE(filter.pressed);
    EXPECT_EQ(kIdNo, result);
}

// Help runs only the owner's handler and Report the owner's callback; both leave the box open.
TEST(ExtendedMessageBoxTest, HelpAndReportLeaveTheBoxOpen) {
    std::vector<std::string> calls;
    MESSAGE_BOX_PARAMS params;
    params.helpContext = 42;
    params.helpHandler = [&](int context) { calls.push_back("help " + std::to_string(context)); };
    params.reportUserData = 7;
    params.reportCallback = [&](const std::string& text, int data) {
        calls.push_back("report " + text + " " + std::to_string(data));
    };
    CExtendedMessageDialog* box = nullptr;
    UiScript script({WaitForBox(box),
                     [&] {
                         EXPECT_TRUE(testutil::SaveScreenshot(box, "message-box-help-report"));
                         testutil::ClickOn(box->GetBoxButton(kIdHelp));
                         return true;
                     },
                     [&] { return calls.size() == 1; },
                     [&] {
                         testutil::ClickOn(box->GetBoxButton(kIdReport));
                         return true;
                     },
                     [&] { return calls.size() == 2; },
                     [&] {
                         testutil::ClickOn(box->GetBoxButton(kIdOk));
                         return true;
                     }});
    EXPECT_EQ(kIdOk,
              ExtendedMessageBox(&params, nullptr, "Details", "Glimmora", kMbOk | kMbHelp | kMbNoSound));
    EXPECT_EQ((std::vector<std::string>{"help 42", "report Details 7"}), calls);
}

// The close box is taken away where Close cannot end the box: no Cancel button and more than OK.
TEST(ExtendedMessageBoxTest, TheCloseBoxIsThereOnlyWhereCloseEndsTheBox) {
    struct Case {
        const char* name;
        unsigned style;
        int answer;
        bool closable;
    } cases[] = {
        {"ok", kMbOk, kIdOk, true},
        {"ok-cancel", kMbOkCancel, kIdOk, true},
        {"yes-no", kMbYesNo, kIdYes, false},
        {"yes-no-cancel", kMbYesNoCancel, kIdNo, true},
        {"abort-retry-ignore", kMbAbortRetryIgnore, kIdIgnore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExtendedMessageDialog* box = nullptr;
        bool closable = !c.closable;
        UiScript script({WaitForBox(box), [&] {
                             closable = DesktopMayClose(box);
                             if (!c.closable) {
                                 EXPECT_TRUE(testutil::SaveScreenshot(
                                     box, std::string("message-box-no-close-") + c.name));
                             }
                             testutil::ClickOn(box->GetBoxButton(c.answer));
                             return true;
                         }});
        EXPECT_EQ(c.answer, ExtendedMessageBox(nullptr, nullptr, "Go on?", "Glimmora", c.style | kMbNoSound));
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(c.closable, closable);
    }
}

// While the disabled time runs the buttons, Esc and the close box do nothing and the title
// counts; then they work again.
TEST(ExtendedMessageBoxTest, DisabledTimeHoldsTheButtons) {
    MESSAGE_BOX_PARAMS params;
    params.disabledSeconds = 1;
    CExtendedMessageDialog* box = nullptr;
    bool heldAtFirst = false;
    std::string firstTitle;
    UiScript script({WaitForBox(box),
                     [&] {
                         heldAtFirst = !box->GetBoxButton(kIdOk)->IsEnabled() && !DesktopMayClose(box);
                         firstTitle = box->GetTitle().utf8_string();
                         testutil::FocusOn(box);
                         testutil::PressKey(WXK_ESCAPE);  // ignored while held
                         return true;
                     },
                     [&] { return box->GetBoxButton(kIdOk)->IsEnabled(); },
                     [&] { return DesktopMayClose(box); },
                     [&] {
                         EXPECT_EQ("Glimmora", box->GetTitle().utf8_string());
                         testutil::ClickOn(box->GetBoxButton(kIdCancel));
                         return true;
                     }});
    EXPECT_EQ(kIdCancel,
              ExtendedMessageBox(&params, nullptr, "Read this first.", "Glimmora", kMbOkCancel | kMbNoSound));
    EXPECT_TRUE(heldAtFirst);
    EXPECT_EQ("Glimmora 1", firstTitle);
}

// A box given a place off the screen (a stored position from a larger screen) opens inside the
// screen's work area.
TEST(ExtendedMessageBoxTest, APlaceOffTheScreenIsPulledIntoTheWorkArea) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    std::atomic<int> answer{0};
    std::thread worker([&] {
        MESSAGE_BOX_PARAMS params;
        params.x = area.GetRight() + 400;
        params.y = area.GetBottom() - 10;
        answer =
            ExtendedMessageBox(&params, nullptr, "Placed off the screen", "Glimmora", kMbOk | kMbNoSound);
    });
    CExtendedMessageDialog* box = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil(WaitForBox(box)));
    EXPECT_TRUE(area.Contains(box->GetRect())) << box->GetRect().x << "," << box->GetRect().y;
    // Pressed without the pointer: a box left off the screen could not be clicked.
    wxButton* ok = box->GetBoxButton(kIdOk);
    wxCommandEvent press(wxEVT_BUTTON, ok->GetId());
    press.SetEventObject(ok);
    ok->ProcessWindowEvent(press);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return answer != 0; }));
    worker.join();
}

// A box made in one turn of the event loop shows in a later one; dismissed before then, it never
// shows and gives no answer. The second box, shown on a later turn than the first would have
// been, marks when the first is past.
TEST(ExtendedMessageBoxTest, ABoxShownOnTheNextTurnIsDroppedWhenDismissedFirst) {
    const MessageBoxModel model(nullptr, "Shown on the next turn", "Glimmora", kMbOk | kMbNoSound);
    int firstAnswer = -1, secondAnswer = -1;
    auto* first = new CExtendedMessageDialog(nullptr, model);
    first->ShowModelessNext([&](int code) { firstAnswer = code; });
    auto* second = new CExtendedMessageDialog(nullptr, model);
    second->ShowModelessNext([&](int code) { secondAnswer = code; });
    EXPECT_FALSE(first->IsShown());
    EXPECT_FALSE(second->IsShown());
    first->Dismiss();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return second->IsShown(); }));
    EXPECT_EQ(testutil::FindAllShown<CExtendedMessageDialog>(), std::vector<CExtendedMessageDialog*>{second});
    EXPECT_EQ(firstAnswer, -1);
    wxButton* ok = second->GetBoxButton(kIdOk);
    wxCommandEvent press(wxEVT_BUTTON, ok->GetId());
    press.SetEventObject(ok);
    ok->ProcessWindowEvent(press);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return secondAnswer != -1; }));
    EXPECT_EQ(secondAnswer, kIdOk);
    EXPECT_EQ(firstAnswer, -1);
    testutil::RunPendingEvents();
}
