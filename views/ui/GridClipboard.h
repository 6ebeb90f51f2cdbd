// The system clipboard for the property grid: plain text, UTF-8 on the model's side.
#pragma once

#include <string>

#include "views/model/GridInterfaces.h"

namespace views {

class CGridClipboard : public IGridClipboard {
public:
    ~CGridClipboard() override;
    bool Open() override;
    bool GetText(std::string& text) override;
    bool SetText(const std::string& text) override;
    void Close() override;

private:
    bool m_open = false;
};

}  // namespace views
