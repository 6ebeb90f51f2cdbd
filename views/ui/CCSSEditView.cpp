#include "views/ui/CCSSEditView.h"

namespace views {

CCSSEditView::CCSSEditView(wxWindow* parent, wxWindowID id, const EditViewServices& services)
    : CTabPage(parent, id), m_services(services) {}

CCSSEditView::~CCSSEditView() = default;

void CCSSEditView::SelectSessionFile(uint64_t, const std::string&) {}

void CCSSEditView::RefreshGrid() {}

void CCSSEditView::OnHotkeySaved() {}

}  // namespace views
