// The Editor page's questions as the program's extended message boxes.
#pragma once

#include "views/model/EditViewPrompts.h"

namespace views {

class CMessageBoxEditPrompts : public IEditViewPrompts {
public:
    Answer AskSaveChanges() override;
    bool AskReloadChanged(const std::string& file) override;
    void ShowError(const std::string& text) override;
};

}  // namespace views
