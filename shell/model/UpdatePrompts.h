// What the main window shows for the update client: whether the one automatic check of a start
// runs, the boxes of "&Check for Update...", and the box (a check the user started) or balloon
// (an automatic check) for each result of a download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controls/model/MessageBoxModel.h"

namespace updateprompts {

// Message-box styles: information, brought to the front, captions not looked up.
constexpr unsigned kStyleInformation =
    controls::kMbNoResource | controls::kMbSetForeground | controls::kMbIconInformation;
constexpr unsigned kStyleOk = kStyleInformation | controls::kMbOk;
constexpr unsigned kStyleYesNo = kStyleInformation | controls::kMbYesNo;
constexpr unsigned kStyleOkSecondDefault = kStyleInformation | controls::kMbDefButton2 | controls::kMbOk;

// The update client's results.
enum Result { kFailed = 0, kNoFolder = 1, kNoUpdate = 2, kReady = 3 };

struct Box {
    std::string title;
    std::string text;
    unsigned style = kStyleOk;
    std::string yesCaption;  // "" keeps the standard captions
    std::string noCaption;
    bool restartOnYes = false;
};

struct Balloon {
    std::string title;
    std::string text;
};

struct ResultAction {
    bool postReady = false;  // "Glimmora::WM_UPDATE_READY" goes to the main window first
    std::optional<Box> box;
    std::optional<Balloon> balloon;
};

// A result of the update client; nothing at all once the window is closing.
ResultAction ForResult(int result, bool programFolderReadOnly, bool manualCheck, bool closing);

// Whether the start's automatic check runs (interval and days compared as unsigned numbers).
bool ShouldCheckAutomatically(bool programFolderReadOnly, uint32_t intervalDays, uint32_t daysSinceLastCheck);

// What a check the user started found.
enum class CheckOutcome { kNewVersion, kUpToDate, kHostUnreachable };

// The box of "&Check for Update..." once an update is ready (Restart / Later).
Box ReadyBox(const std::string& version);
// The box after the check itself; kNewVersion with a writable folder also starts the download.
Box CheckBox(CheckOutcome outcome, bool programFolderReadOnly, const std::string& version);

// The menu item's text, or nothing when it keeps its own.
std::optional<std::string> CheckItemText(bool programFolderReadOnly, bool updateReady);

}  // namespace updateprompts
