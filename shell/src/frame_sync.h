#pragma once
// Frame synchronisation of the window with the compositing window manager.

#include <gtk/gtk.h>

namespace shell {

// On X11, GDK asks the server at the end of every frame whether a window manager supports
// _NET_WM_FRAME_DRAWN, and while no window manager runs (a bare X server, a kiosk) that question
// is a round trip that waits behind the server's drawing: a playing video then holds the main
// loop, and every bridge answer, for most of each frame. Where the window manager has no frame
// sync to offer when the window appears, the window does without it; nothing else changes.
void skip_frame_sync_without_compositor(GtkWidget* window);

}  // namespace shell
