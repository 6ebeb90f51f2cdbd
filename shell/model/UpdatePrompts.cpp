/*
 * Builds the update client's message boxes and balloons as plain data (title, text, style,
 * captions) for the window to show. ForResult maps a download result to a box for a check the user
 * started and to a balloon for an automatic one. ReadyBox and CheckBox cover the "Check for
 * Update" flow, CheckItemText covers the menu item, and ShouldCheckAutomatically covers the
 * start-up check.
 */
#include "shell/model/UpdatePrompts.h"

#include <cstdio>

namespace updateprompts {

namespace {

constexpr const char* kAdminNote = "\n\nYou must be running as an Administrator to install the update";

std::string Format(const char* format, const std::string& value) {
    // The first snprintf only measures; a negative size from a formatting error gives an empty
    // string.
    const int size = std::snprintf(nullptr, 0, format, value.c_str());
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // size + 1 lets snprintf write its terminating null into the string's own terminator slot.
    std::snprintf(text.data(), text.size() + 1, format, value.c_str());
    return text;
}

}  // namespace

ResultAction ForResult(int result, bool readOnly, bool manualCheck, bool closing) {
    ResultAction action;
    // A closing window gets the default action: no post, no box, no balloon.
    if (closing)
        return action;
    // postReady is set for manual and automatic checks alike.
    action.postReady = result == kReady;
    // An unknown result returns from the manual switch with no box.
    if (manualCheck) {
        Box box;
        switch (result) {
            case kFailed:
                box.title = "Update Failed";
                box.text = "Failed to contact update server.";
                break;
            case kNoFolder:
                box.title = "Update Failed";
                box.text = "Unable to write to filesystem.";
                break;
            case kNoUpdate:
                box.title = "Update";
                box.text = "No new updates avaliable for Glimmora.";
                break;
            case kReady:
                box.title = "New Update";
                box.text =
                    "An update is ready to be installed\n\nDo you wish to restart Glimmora to apply this "
                    "update";
                // In manual mode only the ready box gets the administrator note; the kNoFolder box
                // does not.
                if (readOnly)
                    box.text += "\n\nYou must be running as an Administrator to install the update.";
                // Only the ready box asks yes or no, and yes restarts with the custom captions.
                box.style = kStyleYesNo;
                box.yesCaption = "Install Update";
                box.noCaption = "Close";
                box.restartOnYes = true;
                break;
            default:
                return action;
        }
        // The prefix is added after the switch, so every manual title gets it, e.g. "Update
        // Failed" becomes the program's name, a dash and "Update Failed".
        box.title = "Glimmora - " + box.title;
        action.box = box;
        return action;
    }
    // Automatic kNoUpdate falls to default and shows no balloon.
    switch (result) {
        case kFailed:
            action.balloon = Balloon{"Error", "Failed to contact update server"};
            break;
        case kNoFolder:
            action.balloon = Balloon{
                "Update Failed", std::string("Unable to write to filesystem") + (readOnly ? kAdminNote : "")};
            break;
        case kReady:
            action.balloon = Balloon{
                "New Update", std::string("A new update is avaliable for install.\n\nRestart Glimmora to "
                                          "apply the changes") +
                                  (readOnly ? kAdminNote : "")};
            break;
        default:
            break;
    }
    return action;
}

bool ShouldCheckAutomatically(bool readOnly, uint32_t intervalDays, uint32_t daysSinceLastCheck) {
    // With interval 7, seven days since the last check gives true and six gives false; interval 0
    // is always due; a read-only folder never checks.
    return !readOnly && intervalDays <= daysSinceLastCheck;
}

Box ReadyBox(const std::string& version) {
    Box box;
    box.title = "Glimmora - Update Check";
    // The version is inserted in place of %s.
    box.text = Format(
        "Update version %s is ready for installation.\n\nDo you wish to restart Glimmora to complete the "
        "update.",
        version);
    box.style = kStyleYesNo;
    box.yesCaption = "Restart";
    box.noCaption = "Later";
    box.restartOnYes = true;
    return box;
}

Box CheckBox(CheckOutcome outcome, bool readOnly, const std::string& version) {
    Box box;
    box.title = "Glimmora - Update Check";
    switch (outcome) {
        case CheckOutcome::kNewVersion:
            // A read-only folder gets the administrator title and an OK box whose second button is
            // the default.
            if (readOnly) {
                box.title = "Glimmora - Update Check - Admin Required";
                box.text = Format(
                    "Administrator required to install the latest version %s\n\nPlease restart the "
                    "application as "
                    "an Administrator and preform a \"Check For Update...\" from the help menu.",
                    version);
                box.style = kStyleOkSecondDefault;
            } else {
                box.text = Format(
                    "Upgrading to version %s\n\nYou will be notified when the download completes.\n\nThen "
                    "just "
                    "restart the application to perform the update.",
                    version);
            }
            break;
        // The other outcomes keep the default kStyleOk.
        case CheckOutcome::kUpToDate:
            box.text = "You are currently up to date.";
            break;
        case CheckOutcome::kHostUnreachable:
            box.text = "Failed to contact update server.";
            break;
    }
    return box;
}

std::optional<std::string> CheckItemText(bool readOnly, bool updateReady) {
    // A ready update in a read-only folder keeps the item's own text.
    if (!readOnly && updateReady)
        return std::string("Update Ready...");
    return std::nullopt;
}

}  // namespace updateprompts
