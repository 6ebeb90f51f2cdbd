// What the main window tells of servers that could not listen: the needed ones in the notice,
// the status pane and the tray; the Flash policy port in the notice only, and not at all when
// it merely lacks the privilege to bind.
#include "shell/model/ListenerNotice.h"

#include <gtest/gtest.h>

#include <cerrno>

using listenernotice::Listener;

TEST(ListenerNoticeTest, FailuresAreToldWhereTheyMatter) {
    const Listener pages{"pages", 2525, true, "", 0, true};
    const Listener script{"the page script", 2526, false, "Address already in use", EADDRINUSE, true};
    const Listener policyTaken{"the Flash policy", 843, false, "Address already in use", EADDRINUSE, false};
    const Listener policyDenied{"the Flash policy", 843, false, "Permission denied", EACCES, false};
    const Listener stopped{"pages", 2525, false, "", 0, true};  // stopped by the user: no failure

    EXPECT_EQ(listenernotice::NoticeText({pages, script, policyTaken}),
              "Glimmora cannot listen on port 2526 for the page script: Address already in use\n"
              "Glimmora cannot listen on port 843 for the Flash policy: Address already in use");
    EXPECT_EQ(listenernotice::StatusText({pages, script, policyTaken}), "Not listening on port 2526");
    EXPECT_FALSE(listenernotice::PagesCanJoin({pages, script}));

    EXPECT_EQ(listenernotice::NoticeText({pages, policyDenied}), "");
    EXPECT_EQ(listenernotice::StatusText({pages, policyTaken}), "");
    EXPECT_TRUE(listenernotice::PagesCanJoin({pages, policyTaken}));

    EXPECT_EQ(listenernotice::NoticeText({stopped}), "");
    EXPECT_FALSE(listenernotice::PagesCanJoin({stopped}));
}
