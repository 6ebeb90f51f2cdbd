// The Editor page end to end: its window on a bare X server, the real session server with its
// watcher and resource server, and headless Chromium showing a local site, driven by
// browser/edit-view.js (joining, preview while typing, saving in the chosen flags, outside
// changes, picked rules and filters, and switching files with unsaved edits).
#include <gtest/gtest.h>

#include "tests/support/JsonLines.h"
#include "tests/views/EditViewBrowserHost.h"

namespace {

TEST(EditViewBrowser, EditsFromThePageReachChromiumAndTheFile) {
    edittest::EditViewBrowserHost host;
    ASSERT_TRUE(host.Started());
    std::string log;
    const Json::Value result =
        host.Run(std::string(GLIMMORA_SOURCE_DIR) + "/tests/views/browser/edit-view.js", {"steps"}, log);
    ASSERT_TRUE(result.isObject()) << log;
    EXPECT_TRUE(result["ok"].asBool()) << testutil::JsonLine(result);
    EXPECT_EQ(result["error"].asString(), "");
}

}  // namespace
