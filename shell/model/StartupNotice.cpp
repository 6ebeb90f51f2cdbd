/*
 * Builds the notice's text from its three parts in a fixed order (settings error, replaced values,
 * unopenable files), one paragraph each, separated by a blank line; empty parts are skipped, so an
 * empty notice gives "".
 */
#include "shell/model/StartupNotice.h"

std::string StartupNotice::Text() const {
    std::string text;
    const auto paragraph = [&text](const std::string& part) {
        // The separator goes only between paragraphs, never before the first.
        if (!text.empty())
            text += "\n\n";
        text += part;
    };
    if (!settingsError.empty())
        paragraph("The settings could not be read: " + settingsError +
                  ".\nGlimmora started with the default settings.");
    if (!replaced.empty()) {
        std::string part = "These settings could not be used and were replaced:";
        for (const std::string& line : replaced)
            part += "\n- " + line;
        paragraph(part);
    }
    if (!files.empty()) {
        std::string part =
            files.size() == 1 ? "This file could not be opened:" : "These files could not be opened:";
        for (const File& file : files)
            part += "\n- " + file.path + ": " + file.reason;
        paragraph(part);
    }
    return text;
}
