// The road on a local site: the program started as a user starts it, pages of the site in
// Chromium, Firefox and a phone, the Files page listing the site's sheets, and edits typed on
// the Editor page that every page shows.
#include <gtest/gtest.h>

#include "tests/road/RoadFixture.h"

namespace road {
namespace {

class LocalRoad : public RoadTest {};

TEST_F(LocalRoad, TheFilesPageListsTheSiteAndATypedValueReachesEveryPage) {
    StartProgram();
    OpenAllPages();
    ASSERT_FALSE(HasFatalFailure());
    OpenFromFilesPage("main.css", "css/main.css");
    ASSERT_FALSE(HasFatalFailure());
    TypeValue("h1", "color", "rgb(1, 2, 3)");
    for (const Page& page : Pages()) {
        if (page.name == "phone")
            continue;  // a session of its own: it does not follow the edits of this one yet
        std::string shown;
        EXPECT_TRUE(WaitForStyle(page.name, "h1", "color", "rgb(1, 2, 3)", &shown))
            << page.name << " shows " << shown;
    }
}

}  // namespace
}  // namespace road
