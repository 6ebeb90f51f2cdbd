/*
 * Copies the X server's whole root window into a wxImage through GDK, and reads one pixel of a
 * window's client area from that copy after mapping it to screen coordinates. ScreenImage first
 * runs pending events so recent drawing reaches the screen, and ScreenPixel calls it once per
 * pixel, so each pixel read grabs the whole screen again.
 */
#include "tests/controls/ScreenPixels.h"

#include "tests/support/WxTestSupport.h"

// The toolkit's screen grab, which reads the X server's pixels.
extern "C" {
void* gdk_get_default_root_window();
int gdk_window_get_width(void* window);
int gdk_window_get_height(void* window);
void* gdk_pixbuf_get_from_window(void* window, int x, int y, int width, int height);
unsigned char* gdk_pixbuf_get_pixels(const void* pixbuf);
int gdk_pixbuf_get_rowstride(const void* pixbuf);
int gdk_pixbuf_get_n_channels(const void* pixbuf);
void g_object_unref(void* object);
}

namespace testutil {

wxImage ScreenImage() {
    testutil::RunPendingEvents();
    void* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root);
    const int height = gdk_window_get_height(root);
    void* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    // A failed grab gives a default wxImage, whose IsOk() is false; ScreenPixel relies on that
    // check.
    if (!pixbuf)
        return wxImage();
    wxImage image(width, height);
    const unsigned char* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The row offset uses the rowstride rather than width times channels because rows may
            // be padded; only the first three bytes are read, so any fourth (alpha) channel is
            // dropped.
            const unsigned char* p = pixels + y * stride + x * channels;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    g_object_unref(pixbuf);
    return image;
}

wxColour ScreenPixel(wxWindow* window, int x, int y) {
    const wxImage screen = ScreenImage();
    const wxPoint at = window->ClientToScreen(wxPoint(x, y));
    // Points outside the grabbed screen, or a failed grab, give a default wxColour, which is not
    // Ok.
    if (!screen.IsOk() || at.x < 0 || at.y < 0 || at.x >= screen.GetWidth() || at.y >= screen.GetHeight())
        return wxColour();
    return wxColour(screen.GetRed(at.x, at.y), screen.GetGreen(at.x, at.y), screen.GetBlue(at.x, at.y));
}

}  // namespace testutil
