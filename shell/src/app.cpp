// The application: one GTK window per configured window (the launcher has one, "main") holding a
// WebKit web view on the embedded front end, the command bridge, the event channel, the task
// runtime and the event loop.

#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <thread>

#include "base_dirs.h"
#include "bridge.h"
#include "bridge_script.h"
#include "builtin_groups.h"
#include "dev_relay.h"
#include "frame_sync.h"
#include "local_file_answer.h"
#include "main_thread.h"
#include "media_server.h"
#include "page_json.h"
#include "page_origin.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/output_filter.h"
#include "platform/process.h"
#include "session_bus.h"
#include "task_pool.h"
#include "uri_schemes.h"

namespace shell {

namespace {

// A development run loads the page from the development server, through the shell's relay. Only
// the switch comes from the environment; the server's URL is always the compiled-in one, so no
// outside value picks what the bridge trusts.
bool development_run() {
#ifdef TL_DEV_RUN
    return true;
#else
    auto v = platform::env_text("TESSALY_DEV_URL");
    return v && !v->empty();
#endif
}

bool automation_requested() {
    auto v = platform::env_text("WEBKIT_INSPECTOR_SERVER");
    return v && !v->empty();
}

// The largest event payload: events become a script evaluated in the page, and the back end's
// records are a few hundred bytes.
constexpr std::size_t max_event_payload = 1024u * 1024u;

// The page's files by URL reach what its file service may read, under the same scope.
LocalFileAccess local_file_access(const Context& context, const BaseDirs& dirs) {
    LocalFileAccess access{context.asset_protocol, {}, dirs};
    for (const auto& [group, scope] : context.capabilities.global_scopes) {
        if (group != "fs") continue;
        access.scope.allow.insert(access.scope.allow.end(), scope.allow.begin(), scope.allow.end());
        access.scope.deny.insert(access.scope.deny.end(), scope.deny.begin(), scope.deny.end());
    }
    return access;
}

struct PressedButton {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

// One answer waiting for the main thread. Made and consumed there; the Responder's sink is called
// exactly once, so each is freed exactly once.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

// Hands the answer to the page and frees what the call held; once per call, on the main thread.
void send_reply(PendingReply* pending, const std::string& text) {
    JSCValue* answer = jsc_value_new_string(pending->js, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    delete pending;
}

// The largest page console line written out; a page may log a whole body, and any script of the
// page may post here.
constexpr std::size_t max_console_line = 64 * 1024;

// One console line of the page ("<level> <text>", from the bridge script), written out as the
// back end writes its own: platform::console_line escapes what a terminal would act on (the
// page's text may come from a server: a manifest's names, an error that quotes a body).
void write_page_console_line(JSCValue* value) {
    if (!jsc_value_is_string(value)) return;
    gchar* posted = jsc_value_to_string(value);
    std::string message = posted ? posted : "";
    g_free(posted);
    std::string_view level(message), text;
    if (auto space = message.find(' '); space != std::string::npos) {
        level = level.substr(0, space);
        text = std::string_view(message).substr(space + 1);
    }
    if (level != "log" && level != "info" && level != "warn" && level != "error" && level != "debug") {
        level = "log";
        text = message;
    }
    std::string line = "CONSOLE ";
    for (char c : level) line += static_cast<char>(c - 'a' + 'A');
    line += ' ';
    line.append(text.substr(0, max_console_line));
    if (text.size() > max_console_line) line += "… (cut)";
    platform::console_line(line);
}

}  // namespace

class AppImpl final : public AppHandle, public ServiceEnv, public WindowControl {
public:
    AppImpl(Context context, std::vector<ServiceGroup> registered, CommandHandler handler)
        : m_context(std::move(context)),
          m_dev(development_run()),
          m_automation(automation_requested()),
          m_dev_page(m_dev ? m_relay.start(m_context.dev_url) : platform::Result<std::string>(std::string())),
          m_origins(local_origins(m_dev && m_dev_page ? std::optional<std::string_view>(*m_dev_page) : std::nullopt)),
          m_dirs(base_dirs(system_dirs(), m_context.identity.identifier)),
          m_files(local_file_access(m_context, m_dirs)) {
        const auto& id = m_context.identity;
        m_info = {{"name", id.product_name},  {"version", id.version},         {"identifier", id.identifier},
                  {"packageName", id.package_name}, {"bundleType", id.bundle_type}, {"authors", ""},
                  {"description", ""}};
        auto groups = builtin_groups(*this, m_events, *this);
        for (auto& g : registered) groups.push_back(std::move(g));
        std::string key = new_bridge_key();  // fresh for every start
        // Without the media server the page still shows files, but cannot play them.
        std::string file_base = std::string(asset_scheme) + "://" + std::string(local_host) + "/";
        std::string token;
        // The page's console reaches the launcher's output in development and automation runs, and
        // WebKit's own lines about a failed load name the whole URL; the token stays out of both.
        bool console_out = m_dev || m_automation;
        if (m_media.start() && (!console_out || platform::hide_in_output(m_media.token()))) {
            file_base = m_media.base_url();
            token = m_media.token();
        }
        m_key_script = bridge_script(key, file_base, token, console_out);
        m_bridge.emplace(std::move(key), std::move(groups), std::move(handler), m_context.capabilities, *this, *this);
    }

    AppImpl(const AppImpl&) = delete;
    AppImpl& operator=(const AppImpl&) = delete;
    ~AppImpl() override = default;  // the process ends through exit_now; nothing to tear down

    platform::Result<void> start();
    int run();

    // AppHandle
    platform::Result<void> emit(std::string_view name, std::string payload_json) override;
    void spawn(TaskLane lane, std::function<void()> task) override { m_pool.spawn(lane, std::move(task)); }
    void request_exit(int code) override;

    // ServiceEnv
    AppHandle& app() override { return *this; }
    const BaseDirs& dirs() const override { return m_dirs; }
    const nlohmann::json& app_info() const override { return m_info; }

    // WindowControl
    void minimize() override {
        if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
    }
    void close() override {
        if (m_window) gtk_window_close(GTK_WINDOW(m_window));
    }
    platform::Result<void> start_dragging() override;

private:
    void create_web_context();
    void create_view(const WindowConfig& config);
    void create_window(const WindowConfig& config);
    std::string start_url(const WindowConfig& config) const;
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void refuse_dev_load(const std::string& reason);
    void on_load_changed(WebKitLoadEvent event);
    void refuse_drops();
    void report_drop(GdkDragContext* context);
    void log_refusal(const std::string& what);
    void quit(int code);
    void record_press(const GdkEventButton* e) { m_pressed = PressedButton{e->button, e->x_root, e->y_root, e->time}; }

    Context m_context;
    const bool m_dev;
    const bool m_automation;
    const std::thread::id m_main_thread = std::this_thread::get_id();  // the App is built on it
    DevRelay m_relay{[this](const std::string& reason) { refuse_dev_load(reason); }};
    const platform::Result<std::string> m_dev_page;  // a development run's page URL, on the relay
    const LocalOrigins m_origins;
    const BaseDirs m_dirs;
    const LocalFileAccess m_files;
    const SchemeSources m_schemes{m_context, m_origins, m_files};
    nlohmann::json m_info;
    std::string m_key_script;
    std::optional<Bridge> m_bridge;
    MediaServer m_media{m_files, m_origins};
    MainDispatcher m_main;
    TaskPool m_pool;
    EventHub m_events;  // main thread only

    WebKitWebContext* m_web_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    std::string m_label;
    std::optional<PressedButton> m_pressed;
    // The main frame's document as last committed, and whether a navigation of it is under way
    // (see on_message).
    bool m_committed_local = false;
    bool m_navigation_pending = false;
    GMainLoop* m_loop = nullptr;
    int m_exit_code = 0;
};

platform::Result<void> AppImpl::start() {
    if (m_context.windows.empty()) return platform::err("the configuration has no window");
    if (!m_dev_page) return platform::err("development run: " + m_dev_page.error());
    create_web_context();
    // The launcher has one window; the bridge, events and window commands all act on it.
    const auto& config = m_context.windows.front();
    m_label = config.label;
    create_view(config);
    create_window(config);
    webkit_web_view_load_uri(m_view, start_url(config).c_str());
    return {};
}

void AppImpl::create_web_context() {
    auto data_dir = (m_dirs.app_data / "webview").string();
    auto cache_dir = (m_dirs.app_data / "webview-cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_uri_schemes(m_web_context, m_schemes);

    if (!m_automation) return;
    // Only a driver that started us (it sets WEBKIT_INSPECTOR_SERVER) can take control, and its
    // session gets the main view rather than a new one.
    webkit_web_context_set_automation_allowed(m_web_context, TRUE);
    g_signal_connect(m_web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         auto* app = static_cast<AppImpl*>(self);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, app->m_context.identity.product_name.c_str());
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                                              return static_cast<AppImpl*>(p)->m_view;
                                          }),
                                          self);
                     }),
                     this);
}

void AppImpl::create_view(const WindowConfig& config) {
    m_content = webkit_user_content_manager_new();
    std::string scripts = m_key_script;
    for (const auto& g : m_bridge->groups())
        if (!g.page_script.empty()) scripts += "\n" + g.page_script;
    // Only documents of the page's own origins get the key; WebKit matches these per document,
    // so a remote page that the view would load (it never should, see on_decide_policy) has none.
    std::vector<std::string> allowed{script_pattern(m_origins.app)};
    if (m_origins.dev) allowed.push_back(script_pattern(*m_origins.dev));
    std::vector<const gchar*> allow_list;
    for (const auto& a : allowed) allow_list.push_back(a.c_str());
    allow_list.push_back(nullptr);
    WebKitUserScript* script = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(),
                                                      nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);
    std::string signal = "script-message-with-reply-received::" + std::string(bridge_channel);
    g_signal_connect(m_content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         static_cast<AppImpl*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content, std::string(bridge_channel).c_str(), nullptr);
    if (m_dev || m_automation) {
        std::string lines = "script-message-received::" + std::string(console_channel);
        g_signal_connect(m_content, lines.c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                             try {
                                 write_page_console_line(webkit_javascript_result_get_js_value(result));
                             } catch (...) {  // no memory for a console line: it is left out
                             }
                         }),
                         nullptr);
        webkit_user_content_manager_register_script_message_handler(m_content, std::string(console_channel).c_str());
    }

    // The page starts its intro video and music by itself.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager",
                                          m_content, "website-policies", policies, "is-controlled-by-automation",
                                          m_automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, m_dev);
    // WebKit would write the page's console lines as the page made them, terminal controls and
    // all; the bridge script posts them to the shell instead, which writes them escaped.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    if (config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }

    // The window's drag needs the press that started it; a released button cancels it.
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                         if (e->type == GDK_BUTTON_PRESS)
                             static_cast<AppImpl*>(self)->record_press(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                         static_cast<AppImpl*>(self)->m_pressed.reset();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         static_cast<AppImpl*>(self)->on_load_changed(event);
                     }),
                     this);
    // WebKit's error page for a failed development load would be a document of the development
    // origin, with the bridge; the view keeps what it showed instead.
    g_signal_connect(m_view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) -> gboolean {
                         return is_dev_page(uri ? uri : "", static_cast<AppImpl*>(self)->m_origins);
                     }),
                     this);
    g_signal_connect(m_view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         return static_cast<AppImpl*>(self)->on_decide_policy(decision, type);
                     }),
                     this);
    refuse_drops();
}

void AppImpl::on_load_changed(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        m_navigation_pending = true;
        break;
    case WEBKIT_LOAD_COMMITTED: {
        const char* uri = webkit_web_view_get_uri(m_view);
        m_committed_local = uri && is_local_page(uri, m_origins);
        m_navigation_pending = false;
        m_events.clear();  // a new document brings its own listeners
        break;
    }
    case WEBKIT_LOAD_FINISHED:  // also after a load that failed: the committed document stays
        m_navigation_pending = false;
        break;
    default:
        break;
    }
}

// The view stays on the page: every frame navigates only within the page's own origins, and no
// new window opens. The decision does not say which frame navigates, so a frame of another site
// (or an inline "about:srcdoc" one, which in the main frame would replace the page with an empty
// document) is refused as well; the page has no frames.
gboolean AppImpl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default: show it
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        log_refusal("new window refused: " + refused_target(target));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_local_page(target, m_origins)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    log_refusal("navigation refused: " + refused_target(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A connection of the relay whose server is not the launcher's user's: the page's load fails
// (WebKit sees the connection close unanswered), and the reason goes to standard error and to
// the page's console, where the failed load itself shows.
void AppImpl::refuse_dev_load(const std::string& reason) {
    g_printerr("Tessaly shell: development load refused: %s\n", reason.c_str());
    if (m_view) log_refusal("development load refused: " + reason);
}

// A dropped link or file would become a navigation, or hand the page a file the player did not
// choose for it; the page takes no drops. Connected before WebKit's own handlers, so these
// decide: the pointer shows that nothing can be dropped, and the source is told so, which ends
// the drag without a drop. Each drag is reported once.
void AppImpl::refuse_drops() {
    g_signal_connect(m_view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) -> gboolean {
                         gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
                         static_cast<AppImpl*>(self)->report_drop(context);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(m_view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) -> gboolean {
                         static_cast<AppImpl*>(self)->report_drop(context);
                         gtk_drag_finish(context, FALSE, FALSE, time);
                         return TRUE;
                     }),
                     this);
}

void AppImpl::report_drop(GdkDragContext* context) {
    static constexpr const char* reported = "tessaly-drop-refused";
    if (g_object_get_data(G_OBJECT(context), reported)) return;
    g_object_set_data(G_OBJECT(context), reported, GINT_TO_POINTER(1));
    // What is offered is known without taking it: links and files come as a URI list.
    bool uris = false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        uris = uris || g_strcmp0(name, "text/uri-list") == 0;
        g_free(name);
    }
    log_refusal(uris ? "drop refused: a link or file" : "drop refused");
}

// A refusal is a warning in the page's console, where the page's own lines go (and, in
// development and automation runs, the log). It names only an origin or a scheme (see
// refused_target), never a path or the media token.
void AppImpl::log_refusal(const std::string& what) {
    std::string line = nlohmann::json("Tessaly shell: " + what).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string script = "console.warn(" + line + ");";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppImpl::create_window(const WindowConfig& config) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    pace_frames_without_compositor(m_window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_decorated(win, config.decorations ? TRUE : FALSE);
    gtk_window_set_default_size(win, config.width, config.height);
    if (!config.resizable) {
        // A window that cannot be resized takes its child's requested size.
        gtk_widget_set_size_request(GTK_WIDGET(m_view), config.width, config.height);
        gtk_window_set_resizable(win, FALSE);
    }
    if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (config.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
            gtk_widget_set_visual(m_window, rgba);
        gtk_widget_set_app_paintable(m_window, TRUE);
    }
    const auto& icon = m_context.default_icon;
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(win, pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_window_set_accept_focus(win, config.focus ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<AppImpl*>(self);
                         app->m_window = nullptr;
                         app->quit(app->m_exit_code);
                     }),
                     this);
    if (config.visible) gtk_widget_show_all(m_window);
    if (config.visible && config.focus) gtk_window_present(win);
}

std::string AppImpl::start_url(const WindowConfig& config) const {
    if (m_dev) return *m_dev_page;
    std::string path = config.url;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    return std::string(app_scheme) + "://" + std::string(local_host) + "/" + path;
}

void AppImpl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    Responder responder([this, pending](bool ok, std::string json) {
        std::string text = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + json + "}";
        // An answer given on the main thread (every at-once command) goes back in the same turn of
        // the loop; one from a worker waits for the next turn, which is the only way there.
        if (std::this_thread::get_id() == m_main_thread) return send_reply(pending, text);
        m_main.post([pending, text = std::move(text)] { send_reply(pending, text); });
    });
    if (!jsc_value_is_string(value)) return responder.reject("malformed bridge message");
    gchar* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    // WebKitGTK does not say which document posted a message, and the view's address changes as
    // soon as a navigation starts, before the document it names exists. So the origin is that
    // of the document last committed in the main frame, and while a navigation of the main frame
    // is pending no call is answered: the document that sent it may be either one. Frames get
    // no key (the bridge script runs in the top frame of the page's own documents only).
    CallSource source{m_committed_local && !m_navigation_pending, m_label, m_label};
    m_bridge->handle(message, source, std::move(responder));
}

platform::Result<void> AppImpl::emit(std::string_view name, std::string payload_json) {
    if (!valid_event_name(name)) return platform::err("invalid event name: " + std::string(name));
    // The payload becomes part of a page script: it must be JSON and nothing else, of a size and
    // depth that the page's parser takes in its stride.
    if (payload_json.size() > max_event_payload) return platform::err("event payload too large");
    if (auto parsed = parse_page_json(payload_json, "event payload"); !parsed) return platform::err(parsed.error());
    m_main.post([this, event = std::string(name), payload = std::move(payload_json)] {
        if (!m_view) return;
        if (auto script = m_events.delivery_script(event, payload))
            webkit_web_view_evaluate_javascript(m_view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return {};
}

void AppImpl::request_exit(int code) {
    m_main.post([this, code] { quit(code); });
}

void AppImpl::quit(int code) {
    m_exit_code = code;
    if (m_loop) g_main_loop_quit(m_loop);
}

platform::Result<void> AppImpl::start_dragging() {
    if (!m_window) return platform::err("the window is closed");
    if (!m_pressed) return platform::err("no mouse button is held to drag the window");
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_pressed->button),
                               static_cast<gint>(m_pressed->x_root), static_cast<gint>(m_pressed->y_root),
                               m_pressed->time);
    m_pressed.reset();  // the window manager owns the drag from here; a release will not reach us
    return {};
}

int AppImpl::run() {
    m_loop = g_main_loop_new(nullptr, FALSE);
    // Closures posted before the loop (an exit request among them) run in its first turn.
    g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    return m_exit_code;
}

App::App(std::unique_ptr<AppImpl> impl) : m_impl(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run(std::function<void(AppHandle&)> on_event) {
    (void)on_event;  // the launcher reacts to no application event
    return m_impl->run();
}

// The builder comes first in a start-up, before the context's thread or any of GTK's.
Builder::Builder() { platform::tune_allocator(); }

Builder& Builder::plugin(ServiceGroup group) {
    m_groups.push_back(std::move(group));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

platform::Result<App> Builder::build(Context context) {
    // Before any thread of GTK or WebKit can read the environment.
    pin_session_bus_address();
    if (!gtk_init_check(nullptr, nullptr)) return platform::err("cannot open the display");
    auto impl = std::make_unique<AppImpl>(std::move(context), std::move(m_groups), std::move(m_handler));
    if (auto started = impl->start(); !started) return platform::err(started.error());
    return App(std::move(impl));
}

}  // namespace shell
