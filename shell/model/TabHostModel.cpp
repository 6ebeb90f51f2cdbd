/*
 * Passes tab-host requests to the Editor page, when there is one, and to the view, in a fixed
 * order.
 */
#include "shell/model/TabHostModel.h"

void TabHostModel::OpenSessionFile(SessionId sessionId, const std::string& relativePath) {
    if (m_editor) {
        m_editor->SelectSessionFile(sessionId, relativePath);
        m_editor->RefreshGrid();
    }
    // The Editor tab is asked for even without an editor.
    m_view.SelectTab(ITabHostView::kEditorTab);
}

void TabHostModel::OnSaved() {
    m_view.TellFilesPageSaved();
    if (m_editor)
        m_editor->OnHotkeySaved();
}
