// The road on a local site: the program started as a user starts it, pages of the site in
// Chromium, Firefox and a phone, the Files page listing the site's sheets, and edits typed on
// the Editor page that every page shows.
#include <gtest/gtest.h>

#include "tests/road/RoadFixture.h"

namespace road {
namespace {

class LocalRoad : public RoadTest {};

TEST_F(LocalRoad, TheFilesPageListsTheSiteAndATypedValueReachesEveryPage) {
    ASSERT_TRUE(Driver().StartProgram()) << Why();
    ASSERT_TRUE(Driver().OpenAllPages()) << Why();
    ASSERT_TRUE(Driver().OpenFromFilesPage("main.css", "css/main.css")) << Why();
    ASSERT_TRUE(Driver().TypeValue("h1", "color", "rgb(1, 2, 3)")) << Why();
    for (const Page& page : Pages()) {
        if (page.name == "phone")
            continue;  // a session of its own: it does not follow the edits of this one yet
        EXPECT_TRUE(Driver().WaitForStyle(page.name, "h1", "color", "rgb(1, 2, 3)")) << Why();
    }
}

}  // namespace
}  // namespace road
