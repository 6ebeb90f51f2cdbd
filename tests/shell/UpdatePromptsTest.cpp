// The update prompts: the result table (box for a check the user started, balloon for an automatic
// one), the automatic check's gate, and the boxes of "&Check for Update...".
#include <gtest/gtest.h>

#include "shell/model/UpdatePrompts.h"

using namespace updateprompts;

namespace {
// Suffix added for readOnly: to the box text of a ready update (followed by a period), and to the
// balloon text of ready and no-folder results, but nowhere else.
const char* const kNote = "\n\nYou must be running as an Administrator to install the update";
}

// The third argument of ForResult is true here, for a check the user started; the fourth, false,
// means closing has not begun.
TEST(UpdatePromptsTest, ResultOfACheckTheUserStartedIsABox) {
    struct Case {
        int result;
        bool readOnly;
        const char* title;
        std::string text;
        unsigned style;
    };
    // kNoFolder with readOnly true gets the same box text as without; only the kReady box carries
    // the administrator note.
    const Case cases[] = {
        {kFailed, false, "Glimmora - Update Failed", "Failed to contact update server.", kStyleOk},
        {kNoFolder, true, "Glimmora - Update Failed", "Unable to write to filesystem.", kStyleOk},
        {kNoUpdate, false, "Glimmora - Update", "No new updates avaliable for Glimmora.", kStyleOk},
        {kReady, false, "Glimmora - New Update",
         "An update is ready to be installed\n\nDo you wish to restart Glimmora to apply this update",
         kStyleYesNo},
        {kReady, true, "Glimmora - New Update",
         "An update is ready to be installed\n\nDo you wish to restart Glimmora to apply this update" +
             std::string(kNote) + ".",
         kStyleYesNo},
    };
    for (const Case& c : cases) {
        // Labels each failure with the case's result code.
        SCOPED_TRACE(c.result);
        const ResultAction action = ForResult(c.result, c.readOnly, true, false);
        ASSERT_TRUE(action.box);
        EXPECT_FALSE(action.balloon);
        EXPECT_EQ(action.box->title, c.title);
        EXPECT_EQ(action.box->text, c.text);
        EXPECT_EQ(action.box->style, c.style);
        // Only a ready update sets postReady, restartOnYes and the Yes/No captions; every other
        // result gets a plain OK box with empty captions.
        EXPECT_EQ(action.postReady, c.result == kReady);
        EXPECT_EQ(action.box->restartOnYes, c.result == kReady);
        EXPECT_EQ(action.box->yesCaption, c.result == kReady ? "Install Update" : "");
        EXPECT_EQ(action.box->noCaption, c.result == kReady ? "Close" : "");
    }
}

TEST(UpdatePromptsTest, ResultOfAnAutomaticCheckIsABalloon) {
    struct Case {
        int result;
        bool readOnly;
        const char* title;  // null: nothing shown
        std::string text;
    };
    // For an automatic check kNoUpdate shows nothing, while a user-started check reports it in a
    // box; the balloon texts also lack the box texts' closing period.
    const Case cases[] = {
        {kFailed, true, "Error", "Failed to contact update server"},
        {kNoFolder, false, "Update Failed", "Unable to write to filesystem"},
        {kNoFolder, true, "Update Failed", "Unable to write to filesystem" + std::string(kNote)},
        {kNoUpdate, false, nullptr, ""},
        {kReady, false, "New Update",
         "A new update is avaliable for install.\n\nRestart Glimmora to apply the changes"},
        {kReady, true, "New Update",
         "A new update is avaliable for install.\n\nRestart Glimmora to apply the changes" +
             std::string(kNote)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const ResultAction action = ForResult(c.result, c.readOnly, false, false);
        EXPECT_FALSE(action.box);
        // postReady is checked before the no-balloon skip, so kNoUpdate must leave it false as
        // well.
        EXPECT_EQ(action.postReady, c.result == kReady);
        if (!c.title) {
            EXPECT_FALSE(action.balloon);
            continue;
        }
        ASSERT_TRUE(action.balloon);
        EXPECT_EQ(action.balloon->title, c.title);
        EXPECT_EQ(action.balloon->text, c.text);
    }
}

// Once closing has begun (fourth argument true), no result in either mode yields a box, a balloon
// or postReady.
TEST(UpdatePromptsTest, NothingOnceClosingBegan) {
    for (int result : {kFailed, kNoFolder, kNoUpdate, kReady})
        for (bool manual : {false, true}) {
            const ResultAction action = ForResult(result, false, manual, true);
            EXPECT_FALSE(action.box || action.balloon || action.postReady) << result << manual;
        }
}

TEST(UpdatePromptsTest, AutomaticCheckGate) {
    struct Case {
        bool readOnly;
        uint32_t interval;
        uint32_t days;
        bool checks;
    };
    // The cases check only when days is at least interval: 1 and 5 checks, 7 and 5 does not, and
    // interval 0 always checks. The 4294967295 rows test the top of the range with no wraparound
    // (4294967294 is still short), and readOnly never checks, even at 0 and 0.
    const Case cases[] = {
        {false, 0, 0, true},
        {false, 1, 0, false},
        {false, 1, 5, true},
        {false, 7, 5, false},
        {false, 4294967295u, 0, false},
        {false, 4294967295u, 4294967294u, false},
        {false, 4294967295u, 4294967295u, true},  // a stored time far in the future
        {true, 0, 0, false},
        {true, 1, 100, false},
    };
    // Streams the case's values so that a failure names them.
    for (const Case& c : cases)
        EXPECT_EQ(ShouldCheckAutomatically(c.readOnly, c.interval, c.days), c.checks)
            << c.readOnly << " " << c.interval << " " << c.days;
}

TEST(UpdatePromptsTest, BoxesOfCheckForUpdate) {
    // ReadyBox puts the version string into its text unchanged; its Yes restarts the program.
    const Box ready = ReadyBox("1.3.0.0.300");
    EXPECT_EQ(ready.title, "Glimmora - Update Check");
    EXPECT_EQ(ready.text,
              "Update version 1.3.0.0.300 is ready for installation.\n\nDo you wish to restart Glimmora to "
              "complete "
              "the update.");
    EXPECT_EQ(ready.style, kStyleYesNo);
    EXPECT_EQ(ready.yesCaption, "Restart");
    EXPECT_EQ(ready.noCaption, "Later");
    EXPECT_TRUE(ready.restartOnYes);

    const Box upgrading = CheckBox(CheckOutcome::kNewVersion, false, "2.0");
    EXPECT_EQ(upgrading.title, "Glimmora - Update Check");
    EXPECT_EQ(upgrading.text,
              "Upgrading to version 2.0\n\nYou will be notified when the download completes.\n\nThen just "
              "restart the "
              "application to perform the update.");
    EXPECT_EQ(upgrading.style, kStyleOk);

    // Passing true as the second argument switches the title and text to the
    // administrator-required form and the style to kStyleOkSecondDefault.
    const Box admin = CheckBox(CheckOutcome::kNewVersion, true, "2.0");
    EXPECT_EQ(admin.title, "Glimmora - Update Check - Admin Required");
    EXPECT_EQ(
        admin.text,
        "Administrator required to install the latest version 2.0\n\nPlease restart the application as an "
        "Administrator and preform a \"Check For Update...\" from the help menu.");
    EXPECT_EQ(admin.style, kStyleOkSecondDefault);

    // An empty version string is passed where the text carries no version.
    EXPECT_EQ(CheckBox(CheckOutcome::kUpToDate, false, "").text, "You are currently up to date.");
    // A host that cannot be reached is not reported as up to date.
    const Box failed = CheckBox(CheckOutcome::kHostUnreachable, false, "");
    EXPECT_EQ(failed.text, "Failed to contact update server.");
    EXPECT_EQ(failed.title, "Glimmora - Update Check");

    // Only (false, true) yields the item text; a true first argument or a false second one yields
    // none.
    EXPECT_EQ(CheckItemText(false, true), std::optional<std::string>("Update Ready..."));
    EXPECT_FALSE(CheckItemText(true, true));
    EXPECT_FALSE(CheckItemText(false, false));
}
