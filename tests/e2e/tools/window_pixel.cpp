// One pixel of a window as the X server holds it, for the end-to-end tests: what the launcher
// has handed the server, not what the page believes it shows.
//
//     tl_window_pixel <window id> <x> <y>
//
// Prints the pixel as "rrggbb" (hex). An unknown window is an X error (its message, exit 1).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

// One channel of a true-colour pixel, scaled to 8 bits.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    unsigned long max = mask >> std::countr_zero(mask);
    return static_cast<unsigned>(((pixel & mask) >> std::countr_zero(mask)) * 255 / max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tl_window_pixel <window id> <x> <y>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tl_window_pixel: cannot open the display\n");
        return 1;
    }
    Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.visual->c_class != TrueColor) {
        std::fprintf(stderr, "tl_window_pixel: not a true-colour window: %s\n", argv[1]);
        return 1;
    }
    XImage* image = XGetImage(display, window, std::atoi(argv[2]), std::atoi(argv[3]), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "tl_window_pixel: cannot read the pixel\n");
        return 1;
    }
    unsigned long pixel = XGetPixel(image, 0, 0);
    Visual* visual = attributes.visual;
    std::printf("%02x%02x%02x\n", channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                channel(pixel, visual->blue_mask));
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
