#include "controls/WorkArea.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include "controls/model/WorkAreaFit.h"

extern "C" {
void* gtk_widget_get_window(void* widget);
int gtk_widget_get_mapped(void* widget);
void gdk_window_move(void* window, int x, int y);
struct GdkRectangle {
    int x, y, width, height;
};
void gdk_window_get_frame_extents(void* window, GdkRectangle* rect);
unsigned long g_signal_connect_data(void* instance, const char* signal, void (*handler)(void*, void*),
                                    void* data, void* destroyData, int flags);
unsigned long g_signal_handler_find(void* instance, int mask, unsigned signalId, unsigned detail,
                                    void* closure, void* func, void* data);
}

namespace controls {

namespace {

constexpr int kConnectAfter = 1;
constexpr int kMatchFuncAndData = (1 << 3) | (1 << 4);  // G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA

void MoveToPlace(void* widget, void* data) {
    const auto* window = static_cast<wxTopLevelWindow*>(data);
    if (void* gdkWindow = gtk_widget_get_window(widget))
        gdk_window_move(gdkWindow, window->GetPosition().x, window->GetPosition().y);
}

// Window managers open a window where its X window lies when it is mapped. The toolkit realises
// a top-level window at the screen's corner before it is shown (to learn its frame's size) and
// moves it only later, so the place asked for is put on the realised window itself.
void HoldPlace(wxTopLevelWindow& window) {
    void* widget = window.GetHandle();
    if (!widget || gtk_widget_get_mapped(widget))
        return;
    if (gtk_widget_get_window(widget)) {
        MoveToPlace(widget, &window);
        return;
    }
    if (g_signal_handler_find(widget, kMatchFuncAndData, 0, 0, nullptr, reinterpret_cast<void*>(&MoveToPlace),
                              &window) == 0)
        g_signal_connect_data(widget, "realize", &MoveToPlace, &window, nullptr, kConnectAfter);
}

}  // namespace

void PlaceInWorkArea(wxTopLevelWindow& window) {
    int index = wxDisplay::GetFromWindow(&window);
    if (index == wxNOT_FOUND)
        index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    const wxRect rect = window.GetRect();
    const wxSize minimum = window.GetMinSize();
    const AreaRect fitted = FitInWorkArea({rect.x, rect.y, rect.width, rect.height},
                                          {area.x, area.y, area.width, area.height}, minimum.x, minimum.y);
    if (fitted.width != rect.width || fitted.height != rect.height)
        window.SetSize(fitted.x, fitted.y, fitted.width, fitted.height);
    else if (fitted.x != rect.x || fitted.y != rect.y)
        window.Move(fitted.x, fitted.y);
    HoldPlace(window);
}

void PlaceCentred(wxTopLevelWindow& window) {
    wxWindow* parent = window.GetParent();
    if (!parent || !parent->IsShownOnScreen()) {
        window.CentreOnScreen();
        PlaceInWorkArea(window);
        return;
    }
    // The parent's frame as the X server has it: while the window manager frames a window the
    // toolkit's own idea of its size passes through tiny ones.
    wxRect over = parent->GetScreenRect();
    void* gdkWindow = parent->GetHandle() ? gtk_widget_get_window(parent->GetHandle()) : nullptr;
    if (gdkWindow) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdkWindow, &frame);
        if (frame.width > 1 && frame.height > 1)
            over = wxRect(frame.x, frame.y, frame.width, frame.height);
    }
    const wxSize size = window.GetSize();
    window.Move(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
    PlaceInWorkArea(window);
}

}  // namespace controls
