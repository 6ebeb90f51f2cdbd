#include "views/ui/MessageBoxEditPrompts.h"

#include "controls/ExtendedMessageBox.h"

namespace views {

using namespace controls;

IEditViewPrompts::Answer CMessageBoxEditPrompts::AskSaveChanges() {
    MESSAGE_BOX_PARAMS params;
    params.options = MESSAGE_BOX_PARAMS::kOptionTwoTone;
    const int result =
        ExtendedMessageBox(&params, nullptr, "Document Modified\n\nSave Changes...", "Glimmora",
                           kMbNoResource | kMbSetForeground | kMbIconInformation | kMbYesNoCancel);
    // A box that could not be shown (the program quits) keeps the edits.
    if (result < 0)
        return Answer::Cancel;
    switch (ButtonIdOf(result)) {
        case kIdYes:
            return Answer::Yes;
        case kIdCancel:
            return Answer::Cancel;
        default:
            return Answer::No;
    }
}

bool CMessageBoxEditPrompts::AskReloadChanged(const std::string& file) {
    const std::string text =
        file + "\n\nThe file was changed outside Glimmora.\nReload it and lose your changes?";
    // Yes throws the edits away: No is the default, which Return and Esc press.
    const int result =
        ExtendedMessageBox(nullptr, nullptr, text, "Glimmora",
                           kMbNoResource | kMbSetForeground | kMbIconQuestion | kMbYesNo | kMbDefButton2);
    return result >= 0 && ButtonIdOf(result) == kIdYes;
}

void CMessageBoxEditPrompts::ShowError(const std::string& text) {
    ExtendedMessageBox(nullptr, nullptr, text, "Glimmora", kMbNoResource | kMbIconError | kMbOk);
}

}  // namespace views
