// The yardstick of bench/startup_bench.py: a bare WebKitGTK 4.1 window that shows the launcher's
// built page from the same scheme, in the same kind of window (borderless, transparent, 1280x720,
// centred, not resizable, titled, with the icon) and with the same web context and view settings
// as the page needs of any host (its storage folders, autoplay without a gesture, a transparent
// view), but with none of the launcher's own machinery: no bridge and its script, no media
// server, no task runtime, no output filter, and no frame pacing of its own (under a bare X server
// the launcher does without GTK's frame sync, whose per-frame round trip would hold its bridge
// answers behind the X server's drawing, and paces its frames without waiting; that is the
// bridge's need, not the page's). Whatever the launcher takes beyond this window is the price of
// the shell; bench/README.md says what belongs here and why.
//
//     bare_host DIST_DIR
//
// Files are read from DIST_DIR (the front-end build) on every request. Automation works as in the
// launcher: WebKitWebDriver sets WEBKIT_INSPECTOR_SERVER and its session gets the one view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_root;
WebKitWebView* g_view = nullptr;

const char* content_type(const std::string& path) {
    struct Type {
        const char* ext;
        const char* type;
    };
    static const Type types[] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
                                 {".svg", "image/svg+xml"}, {".png", "image/png"},    {".json", "application/json"}};
    for (const auto& t : types)
        if (g_str_has_suffix(path.c_str(), t.ext)) return t.type;
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    // The bench serves its own build folder; a ".." could not reach anything it would not show.
    if (path.find("..") != std::string::npos || !g_file_get_contents((g_root + path).c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not Found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* body = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Content-Type", content_type(path));
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare_host");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // WebKitWebDriver adds its own arguments; the page folder is the first that is a folder.
    for (int i = 1; i < argc && g_root.empty(); ++i)
        if (g_file_test(argv[i], G_FILE_TEST_IS_DIR)) g_root = argv[i];
    if (g_root.empty()) {
        std::fprintf(stderr, "usage: bare_host DIST_DIR\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_host: cannot open the display\n");
        return 1;
    }

    // The launcher's page storage lives in the same place, so a warm profile is warm for both.
    const char* appdata = g_getenv("APPDATA");
    std::string data = std::string(appdata && *appdata ? appdata : g_get_user_data_dir()) + "/com.quillmoor";
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", (data + "/webview").c_str(), "base-cache-directory",
                                        (data + "/webview-cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, "tessaly", serve, nullptr, nullptr);
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "tessaly,asset", TRUE);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                "tessaly");
    const char* inspector = g_getenv("WEBKIT_INSPECTOR_SERVER");
    bool automation = inspector && *inspector;
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies", policies,
                                          "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(g_view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(g_view, &clear);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tessaly Launcher");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    gtk_widget_set_size_request(GTK_WIDGET(g_view), 1280, 720);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    // The same 156x156 picture the launcher gives its window (its pixels are compiled in there).
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(TL_BARE_ICON, nullptr)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));

    webkit_web_view_load_uri(g_view, "tessaly://localhost/index.html");
    gtk_main();
    return 0;
}
