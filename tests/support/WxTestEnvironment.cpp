// The test program's toolkit: a bare X server of its own, then the application object, started
// once for all its tests. Messages go to standard error (a toolkit error box would wait for a
// user that never comes). Compiled into each desktop test program.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ui/ThreadSafeObjEvent.h"
#include "tests/support/XvfbDisplay.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    // As the program's own: message objects reach their targets in every loop.
    int FilterEvent(wxEvent& event) override {
        const int result = base::FilterThreadSafeObjEvent(event);
        return result != wxEventFilter::Event_Skip ? result : wxApp::FilterEvent(event);
    }
};

class WxTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_display.Start()) << m_display.Error();
        ::setenv("DISPLAY", m_display.Name().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GTK_THEME", "Adwaita", 1);
        wxApp::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "glimmora-desktop-test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
        delete wxLog::SetActiveTarget(new wxLogStderr);
        // A failed toolkit check fails the test instead of opening a box.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
        });
        wxInitAllImageHandlers();
        m_started = true;
    }
    void TearDown() override {
        if (m_started) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        m_display.Stop();
    }

private:
    testutil::XvfbDisplay m_display;
    bool m_started = false;
};

const bool s_environment = (::testing::AddGlobalTestEnvironment(new WxTestEnvironment), true);

}  // namespace
