#pragma once
// Frame synchronisation of the window with the X server and the compositing window manager.

#include <gtk/gtk.h>

namespace shell {

// Under a window manager that offers _NET_WM_FRAME_DRAWN, GTK paints a frame only once the last
// one is drawn, and nothing here changes. Where none does (a bare X server, a kiosk), GTK 3 asks
// the server at the end of every frame whether a window manager has appeared: a round trip that
// waits behind the server's drawing, so a playing video holds the main loop, and every bridge
// answer, for most of each frame. That wait is also all that keeps GTK's painting from running
// ahead of the server: each frame's picture reaches the server in cairo's shared-memory images,
// which cairo takes back only once it hears that the server is past them, and while the server
// lags new 32 MiB segments pile up.
//
// So where no window manager offers frame sync when the window appears, the window does without
// GTK's and paces its painting itself, without ever waiting: after a frame is painted it sends
// itself an event through the server (which the server passes on only after the frame's drawing)
// and holds its updates until that event is back; a frame asked for meanwhile is painted then.
void pace_frames_without_compositor(GtkWidget* window);

}  // namespace shell
