// The Editor page's questions to the user, asked on the user-interface thread.
#pragma once

#include <string>

class IEditViewPrompts {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~IEditViewPrompts() = default;
    // "Document Modified\n\nSave Changes..." with Yes, No and Cancel.
    virtual Answer AskSaveChanges() = 0;
    // The open file changed on disk while the grid holds unsaved edits: reload it?
    virtual bool AskReloadChanged(const std::string& file) = 0;
    virtual void ShowError(const std::string& text) = 0;
};
