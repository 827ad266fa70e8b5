#include "frame_sync.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace shell {

void skip_frame_sync_without_compositor(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         GdkWindow* gdk_window = gtk_widget_get_window(widget);
                         if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
                         GdkScreen* screen = gdk_window_get_screen(gdk_window);
                         if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN")))
                             gdk_x11_window_set_frame_sync_enabled(gdk_window, FALSE);
                     }),
                     nullptr);
#else
    (void)window;
#endif
}

}  // namespace shell
