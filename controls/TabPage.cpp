/*
 * Guards the tab changes of a book control: on each wxEVT_BOOKCTRL_PAGE_CHANGING, the page being
 * left and the page being entered are asked in turn, and a refusal vetoes the change and restores
 * the old selection.
 */
#include "controls/TabPage.h"

namespace controls {

bool CTabPage::AllowsChange(wxWindow* leaving, wxWindow* entering) {
    // The page being left is asked first; if it refuses, the page being entered is never asked.
    if (auto* page = dynamic_cast<CTabPage*>(leaving))
        if (!page->OnPageLeaving())
            return false;
    if (auto* page = dynamic_cast<CTabPage*>(entering))
        if (!page->OnPageEntering())
            return false;
    return true;
}

void GuardTabChanges(wxBookCtrlBase& book) {
    book.Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, [&book](wxBookCtrlEvent& event) {
        const int from = event.GetOldSelection();
        const int to = event.GetSelection();
        // An index outside the pages, such as -1 when nothing was selected, gives null, and null
        // never refuses.
        wxWindow* leaving =
            from >= 0 && static_cast<size_t>(from) < book.GetPageCount() ? book.GetPage(from) : nullptr;
        wxWindow* entering =
            to >= 0 && static_cast<size_t>(to) < book.GetPageCount() ? book.GetPage(to) : nullptr;
        if (CTabPage::AllowsChange(leaving, entering)) {
            // Skipped, not consumed, so other handlers still see an allowed change.
            event.Skip();
            return;
        }
        event.Veto();
        // The toolkit may have switched already; the old tab comes back without asking again.
        book.CallAfter([&book, from] {
            if (from >= 0 && book.GetSelection() != from)
                book.ChangeSelection(static_cast<size_t>(from));
        });
    });
}

}  // namespace controls
