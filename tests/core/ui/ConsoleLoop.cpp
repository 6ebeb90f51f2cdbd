/*
 * Registers a gtest global environment that installs a TestApp as the wxWidgets console
 * application and starts the toolkit before the first test, then shuts it down after the last.
 * TestApp offers each event to FilterThreadSafeObjEvent first and uses the default filter only
 * when that returns Event_Skip.
 */
#include "tests/core/ui/ConsoleLoop.h"

#include <wx/init.h>

#include <gtest/gtest.h>

#include "core/ui/ThreadSafeObjEvent.h"

namespace {

class TestApp : public wxAppConsole {
public:
    int FilterEvent(wxEvent& event) override {
        const int result = base::FilterThreadSafeObjEvent(event);
        return result != wxEventFilter::Event_Skip ? result : wxAppConsole::FilterEvent(event);
    }
};

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        wxAppConsole::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "core_ui_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxAppConsole::GetInstance()->CallOnInit());
    }
    void TearDown() override {
        wxAppConsole::GetInstance()->OnExit();
        wxEntryCleanup();
    }
};

// Runs during static initialization, before any test starts; the bool only gives the call a place
// to run.
const bool s_environment = (::testing::AddGlobalTestEnvironment(new WxEnvironment), true);

}  // namespace
