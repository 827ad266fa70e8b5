#include "frame_sync.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace shell {

#ifdef GDK_WINDOWING_X11
namespace {

// The pacing of one realized window; lives from its realize to its unrealize.
struct FramePacer {
    GtkWidget* widget = nullptr;
    GdkWindow* window = nullptr;
    GdkFrameClock* clock = nullptr;
    Atom marker = None;  // the type of the event the window sends itself
    gulong draw_handler = 0;
    gulong after_paint_handler = 0;
    bool painted = false;  // drawn since the frame clock's last after-paint
    bool held = false;     // updates frozen until the marker is back
};

constexpr char kPacerKey[] = "tl-frame-pacer";

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
    static_cast<FramePacer*>(data)->painted = true;
    return FALSE;
}

// After a painted frame: the marker goes out behind the frame's drawing requests. The server
// handles requests in order, so it passes the marker back only once it is done with the frame.
void on_after_paint(GdkFrameClock*, gpointer data) {
    auto* pacer = static_cast<FramePacer*>(data);
    if (!pacer->painted || pacer->held) return;
    pacer->painted = false;
    Display* display = GDK_WINDOW_XDISPLAY(pacer->window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = GDK_WINDOW_XID(pacer->window);
    event.xclient.message_type = pacer->marker;
    event.xclient.format = 32;
    // No event mask: the server gives the event to the client that made the window, this one.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    gdk_window_freeze_updates(pacer->window);
    pacer->held = true;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* pacer = static_cast<FramePacer*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != ClientMessage || event->xclient.message_type != pacer->marker) return GDK_FILTER_CONTINUE;
    if (pacer->held) {
        pacer->held = false;
        gdk_window_thaw_updates(pacer->window);
    }
    return GDK_FILTER_REMOVE;
}

void stop_pacing(gpointer data) {
    auto* pacer = static_cast<FramePacer*>(data);
    g_signal_handler_disconnect(pacer->widget, pacer->draw_handler);
    g_signal_handler_disconnect(pacer->clock, pacer->after_paint_handler);
    gdk_window_remove_filter(pacer->window, on_x_event, pacer);
    if (pacer->held) gdk_window_thaw_updates(pacer->window);
    g_object_unref(pacer->clock);
    delete pacer;
}

void start_pacing(GtkWidget* widget, gpointer) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
    GdkScreen* screen = gdk_window_get_screen(window);
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"))) return;
    GdkFrameClock* clock = gdk_window_get_frame_clock(window);
    if (clock == nullptr) return;
    gdk_x11_window_set_frame_sync_enabled(window, FALSE);

    auto* pacer = new FramePacer;
    pacer->widget = widget;
    pacer->window = window;
    pacer->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    pacer->marker = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_TESSALY_FRAME_PASSED");
    pacer->draw_handler = g_signal_connect(widget, "draw", G_CALLBACK(on_draw), pacer);
    pacer->after_paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), pacer);
    gdk_window_add_filter(window, on_x_event, pacer);
    g_object_set_data_full(G_OBJECT(widget), kPacerKey, pacer, stop_pacing);
}

void end_pacing(GtkWidget* widget, gpointer) { g_object_set_data(G_OBJECT(widget), kPacerKey, nullptr); }

}  // namespace
#endif

void pace_frames_without_compositor(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    g_signal_connect(window, "realize", G_CALLBACK(start_pacing), nullptr);
    g_signal_connect(window, "unrealize", G_CALLBACK(end_pacing), nullptr);
#else
    (void)window;
#endif
}

}  // namespace shell
