#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

// A bare X server (Xvfb without a window manager) knows only the predefined atoms, and the
// framework looks the window-manager atoms up without creating them, which ends in a BadAtom
// error when a test opens a window. Creating them first, on a connection that stays open for
// the whole run (a server without clients forgets its atoms), gives windows what a desktop has.
void prepareBareXServerForWindows()
{
    static Display* keeper = XOpenDisplay (nullptr);

    if (keeper == nullptr)
        return;

    const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                          "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                          "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE" };

    for (const char* name : names)
        XInternAtom (keeper, name, False);

    XSync (keeper, False);
}

// The screen's pixels in an area, as opaque 0xAARRGGBB, read back from the X server: what a
// user sees, plug-in windows embedded by a host included (which a component snapshot leaves out).
std::vector<unsigned int> grabScreenPixels (int x, int y, int width, int height)
{
    std::vector<unsigned int> pixels;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return pixels;

    XSync (display, False);
    if (XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height,
                                   AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) (width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back (0xff000000u | (unsigned int) (XGetPixel (image, column, row) & 0xffffff));
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}
