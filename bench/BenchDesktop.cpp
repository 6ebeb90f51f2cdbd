/*
 * Starts a private X server, points this process's DISPLAY at it and runs the toolkit's entry and
 * the application's OnInit. Teardown runs in reverse: OnExit only when started, wxEntryCleanup
 * only when entry ran, and then the display member goes with the object.
 */
#include "bench/BenchDesktop.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>

#include "core/ui/ThreadSafeObjEvent.h"

namespace bench {

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
    // As the program's own: message objects reach their targets in every loop.
    int FilterEvent(wxEvent& event) override {
        // A thread-safe message object is handled here. Anything else goes on to the usual
        // filtering.
        const int result = base::FilterThreadSafeObjEvent(event);
        return result != wxEventFilter::Event_Skip ? result : wxApp::FilterEvent(event);
    }
};

}  // namespace

bool BenchDesktop::Start(const std::string& name) {
    if (!m_display.Start()) {
        m_error = "no X server: " + m_display.Error();
        return false;
    }
    ::setenv("DISPLAY", m_display.Name().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // The application object must be set before wxEntryStart, which starts whichever instance is
    // set.
    wxApp::SetInstance(new BenchApp);
    m_name = name;
    // argv[0] points into m_name, so m_name must stay unchanged while the toolkit runs. m_argv[1]
    // ends the array.
    m_argv[0] = m_name.data();
    m_entered = wxEntryStart(m_argc, m_argv);
    m_started = m_entered && wxTheApp->CallOnInit();
    if (!m_started) {
        m_error = "the toolkit did not start";
        return false;
    }
    // Deletes the previous log target.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    return true;
}

BenchDesktop::~BenchDesktop() {
    if (m_started)
        wxTheApp->OnExit();
    if (m_entered)
        wxEntryCleanup();
}

}  // namespace bench
