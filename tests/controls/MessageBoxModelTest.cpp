/*
 * Tests the model of a message box apart from any window. MessageBoxModel takes optional
 * MESSAGE_BOX_PARAMS, a text, a title and kMb style bits. From these it derives the button row,
 * the captions, the default button, the results of presses and of closing, and the texts shown or
 * copied. Answers marked with a check box go through an IAnswerStore, here a map in memory or a
 * RegistryAnswerStore over a UserValueStore in a temporary folder.
 */
#include "controls/model/MessageBoxModel.h"

#include <gtest/gtest.h>

#include <map>

#include "controls/model/RegistryAnswerStore.h"
#include "tests/support/TempFolder.h"

using namespace controls;

namespace {

// Keeps answers in a map and counts reads, so a test can show that no lookup happened.
class MemoryStore : public IAnswerStore {
public:
    std::optional<uint32_t> ReadAnswer(const std::string& key) override {
        ++reads;
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    void WriteAnswer(const std::string& key, uint32_t value) override { values[key] = value; }
    std::map<std::string, uint32_t> values;
    int reads = 0;
};

std::vector<int> Ids(const MessageBoxModel& model) {
    std::vector<int> ids;
    for (const auto& button : model.Buttons())
        ids.push_back(button.id);
    return ids;
}

}  // namespace

// Each style's ids are listed in row order. The 'to all' bits add buttons only beside Yes and No.
// Styles without a known row (0xA, 0xF) fall back to Ok alone, and kMbHelp with a report callback
// appends 300 and 301.
TEST(MessageBoxModelTest, ButtonRowsByStyle) {
    struct Case {
        unsigned style;
        bool report;
        std::vector<int> ids;
    } cases[] = {
        {kMbOk, false, {1}},
        {kMbOkCancel, false, {1, 2}},
        {kMbAbortRetryIgnore, false, {3, 4, 5}},
        {kMbYesNoCancel, false, {6, 7, 2}},
        {kMbYesNo, false, {6, 7}},
        {kMbYesNoCancel | kMbYesToAll | kMbNoToAll, false, {6, 19, 7, 20, 2}},
        {kMbYesNo | kMbNoToAll, false, {6, 7, 20}},
        {kMbOkCancel | kMbYesToAll | kMbNoToAll, false, {1, 2}},  // extras only with Yes and No
        {kMbRetryCancel, false, {4, 2}},
        {kMbCancelTryContinue, false, {2, 10, 11}},
        {kMbContinueAbort, false, {11, 3}},
        {kMbSkipSkipAllCancel, false, {14, 15, 2}},
        {kMbIgnoreIgnoreAllCancel, false, {5, 16, 2}},
        {0xA, false, {1}},
        {0xF, false, {1}},
        {kMbYesNo | kMbHelp, true, {6, 7, 300, 301}},
    };
    for (const Case& c : cases) {
        MESSAGE_BOX_PARAMS params;
        if (c.report)
            params.reportCallback = [](const std::string&, int) {};
        EXPECT_EQ(c.ids, Ids(MessageBoxModel(&params, "t", "c", c.style))) << std::hex << c.style;
    }
}

TEST(MessageBoxModelTest, CaptionsCustomButtonsAndDefault) {
    // A null title falls back to 'Error', and captions keep the '&' before their access key.
    MessageBoxModel plain(nullptr, "t", nullptr, kMbYesNoCancel | kMbYesToAll);
    EXPECT_EQ("Error", plain.Title());
    EXPECT_EQ("&Yes", plain.CaptionOf(kIdYes));
    EXPECT_EQ("Y&es to All", plain.CaptionOf(kIdYesToAll));
    EXPECT_EQ("Cancel", plain.CaptionOf(kIdCancel));

    MESSAGE_BOX_PARAMS params;
    // With custom captions on, each given text replaces the standard caption of the button it is
    // stored for.
    params.useCustomCaptions = true;
    params.captions[kCapYes] = "Try Again";
    params.captions[kCapNo] = "Cancel";
    MessageBoxModel custom(&params, "t", "c", kMbYesNo);
    EXPECT_EQ("Try Again", custom.CaptionOf(kIdYes));
    EXPECT_EQ("Cancel", custom.CaptionOf(kIdNo));

    params = MESSAGE_BOX_PARAMS();
    // Custom buttons replace the style's row, one per line, with ids from 23. At most four are
    // made, so the fifth line 'E' is dropped.
    params.customButtons = "A\nB\nC\nD\nE";
    MessageBoxModel four(&params, "t", "c", kMbYesNo);
    EXPECT_EQ((std::vector<int>{23, 24, 25, 26}), Ids(four));
    EXPECT_EQ("D", four.CaptionOf(26));

    // Bits 0x100 to 0x500 choose the default by position, counting from zero: 0x100 picks 4 and
    // 0x200 picks 5. 0x300 lies past the three buttons and falls back to the first. 0x500 picks
    // the sixth entry of the full Yes/No row, the 300 that kMbHelp adds.
    struct Case {
        unsigned style;
        int defaultId;
    } defaults[] = {
        {kMbAbortRetryIgnore, 3},
        {kMbAbortRetryIgnore | 0x100, 4},
        {kMbAbortRetryIgnore | 0x200, 5},
        {kMbAbortRetryIgnore | 0x300, 3},  // past the row: the first
        {kMbYesNoCancel | kMbYesToAll | kMbNoToAll | kMbHelp | 0x500, 300},
    };
    for (const Case& c : defaults)
        EXPECT_EQ(c.defaultId, MessageBoxModel(nullptr, "t", "c", c.style).DefaultId())
            << std::hex << c.style;
}

TEST(MessageBoxModelTest, CancelCloseAndResults) {
    struct Case {
        unsigned style;
        std::optional<int> cancel;
    } cases[] = {
        {kMbOk, 1},
        {kMbOkCancel, 2},
        {kMbYesNo, std::nullopt},
        {kMbYesNoCancel, 2},
        {kMbContinueAbort, std::nullopt},
    };
    // A box may be closed only when it has a cancel result: Cancel's id where there is one, Ok's
    // when Ok stands alone, and none for Yes/No or Continue/Abort. A Cancel press maps to that
    // same result, or to none.
    for (const Case& c : cases) {
        MessageBoxModel model(nullptr, "t", "c", c.style);
        EXPECT_EQ(c.cancel, model.CancelResult()) << c.style;
        EXPECT_EQ(c.cancel.has_value(), model.CloseAllowed()) << c.style;
        EXPECT_EQ(c.cancel, model.PressResult(kIdCancel, true, true)) << c.style;
    }

    // A press result is the button id plus flag bits. The second argument, the check box, adds
    // 0x1000000 under kMbDontAskAgain. The third adds the time-out bit 0x80000000, giving
    // 0x81000006, and ButtonIdOf strips the bits back to 6.
    MessageBoxModel box(nullptr, "t", "c", kMbYesNoCancel | kMbDontAskAgain);
    EXPECT_EQ(0x1000006, *box.PressResult(kIdYes, true, false));
    EXPECT_EQ(7, *box.PressResult(kIdNo, false, false));
    EXPECT_EQ(static_cast<int>(0x81000006u), *box.PressResult(kIdYes, true, true));
    EXPECT_EQ(kIdYes, ButtonIdOf(*box.PressResult(kIdYes, true, true)));
    EXPECT_EQ(2, *box.PressResult(kIdCancel, true, true));  // Cancel carries no bits
    EXPECT_FALSE(box.PressResult(kIdOk, false, false));     // no such button

    // Values from 1000 up become 10; smaller ones pass unchanged, zero included.
    EXPECT_EQ(0, MessageBoxModel::ClampSeconds(0));
    EXPECT_EQ(999, MessageBoxModel::ClampSeconds(999));
    EXPECT_EQ(10, MessageBoxModel::ClampSeconds(1000));
    EXPECT_EQ(10, MessageBoxModel::ClampSeconds(5000));
}

TEST(MessageBoxModelTest, RememberedAnswers) {
    MemoryStore store;
    MESSAGE_BOX_PARAMS params;
    params.rememberKey = "k";
    params.answerStore = &store;
    // With a key, a store and a remember bit, the box has a check box caption and looks up a
    // stored answer, of which there is none yet.
    MessageBoxModel box(&params, "t", "c", kMbYesNo | kMbDontAskAgain);
    EXPECT_EQ("Don't ask me again", box.CheckBoxCaption());
    EXPECT_FALSE(box.RememberedAnswer());
    // Remember writes the press result under the key, and a new box with the same parameters reads
    // it back.
    box.Remember(*box.PressResult(kIdYes, true, false));
    EXPECT_EQ(0x1000006u, store.values["k"]);
    EXPECT_EQ(0x1000006, *MessageBoxModel(&params, "t", "c", kMbYesNo | kMbDontAskAgain).RememberedAnswer());

    // The time-out bit is not stored; Cancel never is; a value without a check-box bit is no answer.
    MessageBoxModel withCancel(&params, "t", "c", kMbYesNoCancel | kMbDontShowAgain);
    store.values.clear();
    // Under kMbDontShowAgain the check box bit is 0x4000000, so No with the time-out bit stores
    // 0x4000007.
    withCancel.Remember(*withCancel.PressResult(kIdNo, true, true));
    EXPECT_EQ(0x4000007u, store.values["k"]);
    store.values.clear();
    withCancel.Remember(*withCancel.PressResult(kIdCancel, true, false));
    EXPECT_TRUE(store.values.empty());
    // 6 alone is a bare Yes, carrying no check box bit.
    store.values["k"] = 6;
    EXPECT_FALSE(withCancel.RememberedAnswer());

    // Without a remember bit in the style nothing is read.
    store.reads = 0;
    EXPECT_FALSE(MessageBoxModel(&params, "t", "c", kMbYesNo).RememberedAnswer());
    EXPECT_EQ(0, store.reads);
}

TEST(MessageBoxModelTest, RegistryStoreKeepsAnswersUnderTheApplicationsKey) {
    testutil::TempFolder folder;
    // The value store is rooted in the temporary folder.
    platform::UserValueStore values(folder.Path());
    RegistryAnswerStore store(values, "Orvane Soft", "Glimmora");
    // The answer lands under Software, then the two names, then MessageBoxState, with the key as
    // the value name.
    store.WriteAnswer("Ask Upload", 0x1000006);
    EXPECT_EQ(0x1000006u, *store.ReadAnswer("Ask Upload"));
    uint32_t type = 0;
    std::string bytes;
    ASSERT_TRUE(
        values.GetValue("Software\\Orvane Soft\\Glimmora\\MessageBoxState", "Ask Upload", type, bytes));
    EXPECT_EQ(platform::UserValueStore::kDword, type);
    // It is stored as a DWORD with the lowest byte first, so 0x1000006 becomes 06 00 00 01.
    EXPECT_EQ(std::string("\x06\x00\x00\x01", 4), bytes);

    // With a name missing nothing is read or written.
    RegistryAnswerStore nameless(values, "", "Glimmora");
    EXPECT_FALSE(nameless.ReadAnswer("Ask Upload"));
    nameless.WriteAnswer("Other", 6);
    // The path built with the empty name, which has two backslashes in a row, holds nothing.
    EXPECT_FALSE(values.GetValue("Software\\\\Glimmora\\MessageBoxState", "Other", type, bytes));
}

TEST(MessageBoxModelTest, TextsOfTheBox) {
    MessageBoxModel box(nullptr, "Text", "Title", kMbYesNo);
    // The copied text puts the title, the text and the button captions between dashed lines with
    // CRLF line ends. Each caption is stripped of '&' and followed by three spaces.
    EXPECT_EQ(
        "---------------------------\r\nTitle\r\n---------------------------\r\nText\r\n"
        "---------------------------\r\nYes   No   \r\n---------------------------\r\n",
        box.CopyText());
    // The countdown is appended after ' = ' to the caption as given, with its '&' kept.
    EXPECT_EQ("&Yes = 5", MessageBoxModel::CountdownCaption("&Yes", 5));
    EXPECT_EQ("Title 3", box.DisabledTitle(3));
    // The wrap width is half the first argument less 10, and a second argument of 32 takes 48 more
    // off. The narrow option uses a third of the first argument instead, with no 10 removed.
    EXPECT_EQ(1280 / 2 - 10, box.WrapWidth(1280, 0));
    EXPECT_EQ(1280 / 2 - 10 - 48, box.WrapWidth(1280, 32));
    MESSAGE_BOX_PARAMS narrow;
    narrow.options = MESSAGE_BOX_PARAMS::kOptionNarrow;
    EXPECT_EQ(1200 / 3, MessageBoxModel(&narrow, "t", "c", 0).WrapWidth(1200, 0));
}
