// One headless Chromium for a test fixture, kept open by tests/support/chromium-pages.js under
// node (NodeScript, in a session of its own): the test opens and closes its pages by name. What
// a page shows comes back over the page's own report (PageReports).
//
//   testutil::ChromiumBrowser chromium;
//   ASSERT_TRUE(chromium.Ready()) << chromium.Error();
//   ASSERT_TRUE(chromium.Open("one", site.Url("/index.html?...")));
#pragma once

#include <memory>
#include <string>

#include "tests/support/NodeScript.h"

namespace testutil {

class ChromiumBrowser {
public:
    ChromiumBrowser();
    ~ChromiumBrowser() = default;  // the script closes Chromium once its input ends
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // Whether Chromium runs and takes commands.
    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    // Loads url in a new page named page (until its load event); false with Error() set.
    bool Open(const std::string& page, const std::string& url);
    bool Close(const std::string& page);

private:
    bool Run(const std::string& command);

    std::unique_ptr<NodeScript> m_script;
    bool m_ready = false;
    std::string m_error;
};

}  // namespace testutil
