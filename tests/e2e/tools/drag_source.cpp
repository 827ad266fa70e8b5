// A drag from another application, for the end-to-end tests: a small window offering one URI,
// dragged by synthetic pointer events (XTest) onto a point of the screen and dropped there.
//
//     tl_drag_source <uri> <x> <y>
//
// Prints "dropped: accepted" or "dropped: refused" when the drag has ended; exits 2 when it has
// not ended within 20 s.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Drag {
    std::string uri;
    int to_x = 0;
    int to_y = 0;
    int step = 0;
    bool failed = false;
    Display* x = nullptr;
};

constexpr int from_x = 60;
constexpr int from_y = 60;
constexpr int steps = 40;

void move_to(Drag* d, int px, int py) {
    XTestFakeMotionEvent(d->x, -1, px, py, CurrentTime);
    XFlush(d->x);
}

// One pointer move every 30 ms: GTK starts the drag once the pointer has passed its threshold
// with the button held, and the target sees every position on the way.
gboolean next_step(gpointer data) {
    auto* d = static_cast<Drag*>(data);
    if (d->step == 0) {
        move_to(d, from_x, from_y);
    } else if (d->step == 1) {
        XTestFakeButtonEvent(d->x, 1, True, CurrentTime);
        XFlush(d->x);
    } else if (d->step <= steps + 1) {
        int i = d->step - 1;
        move_to(d, from_x + (d->to_x - from_x) * i / steps, from_y + (d->to_y - from_y) * i / steps);
    } else if (d->step <= steps + 6) {
        move_to(d, d->to_x + d->step % 2, d->to_y);  // a few positions over the target
    } else {
        XTestFakeButtonEvent(d->x, 1, False, CurrentTime);
        XFlush(d->x);
        return G_SOURCE_REMOVE;
    }
    ++d->step;
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <uri> <x> <y>\n", argv[0]);
        return 1;
    }
    gtk_init(&argc, &argv);
    Drag drag{argv[1], std::atoi(argv[2]), std::atoi(argv[3])};
    drag.x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
    auto on_data_get = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
        auto* d = static_cast<Drag*>(p);
        gchar* uris[] = {const_cast<gchar*>(d->uri.c_str()), nullptr};
        gtk_selection_data_set_uris(data, uris);
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &drag);
    auto on_failed = +[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) -> gboolean {
        static_cast<Drag*>(p)->failed = true;
        return TRUE;  // no animation back to the source
    };
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), &drag);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer p) {
                         std::printf("dropped: %s\n", static_cast<Drag*>(p)->failed ? "refused" : "accepted");
                         std::fflush(stdout);
                         std::exit(0);
                     }),
                     &drag);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         g_timeout_add(30, next_step, p);
                         return FALSE;
                     }),
                     &drag);
    g_timeout_add_seconds(20, [](gpointer) -> gboolean { std::exit(2); }, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 2;
}
