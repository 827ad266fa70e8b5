// The native dialog group: the folder (or file) chooser and message boxes, as GTK dialogs on
// the main thread, answered when the player closes them.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "services/chooser_answer.h"
#include "shell/services.h"

namespace shell {

namespace {

// The page's alert and confirm become this group's message boxes.
constexpr const char* page_script = R"JS((function () {
  var ipc = window.__TESSALY_IPC__;
  if (!ipc) return;
  window.alert = function (message) { ipc.invoke('plugin:dialog|message', { message: String(message) }); };
  window.confirm = function (message) { return ipc.invoke('plugin:dialog|confirm', { message: String(message) }); };
})();
)JS";

// A missing key and a value of another type both read as an empty string, which callers treat as
// unset.
std::string text_option(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only for a literal JSON true; "true" or 1 read as false.
bool flag_option(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// The options object: {options: {...}} as the page's module sends it, or the fields directly.
nlohmann::json options_of(const nlohmann::json& args) {
    // A non-object argument yields an empty object, so every later lookup reads its option as
    // unset instead of failing.
    if (!args.is_object()) return nlohmann::json::object();
    if (auto it = args.find("options"); it != args.end() && it->is_object()) return *it;
    return args;
}

// Picks the active visible toplevel when there is one, else the first visible one in the list, and
// null when none is visible, which leaves the dialog without a parent.
GtkWindow* parent_window() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (gtk_widget_get_visible(GTK_WIDGET(w)) && (!found || gtk_window_is_active(w))) found = w;
    }
    g_list_free(all);
    return found;
}

// Lives from the dialog's creation until its response handler, which answers through responder and
// frees it; the flags record how the answer must be shaped.
struct Waiting {
    Responder responder;
    bool directory = false;
    bool multiple = false;
    bool confirm = false;
};

void open_chooser(ServiceCall& call) {
    auto options = options_of(call.args);
    // From here the response handler owns this object; confirm stays false for the chooser.
    auto* waiting = new Waiting{call.responder, flag_option(options, "directory"), flag_option(options, "multiple")};
    std::string title = text_option(options, "title");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.empty() ? nullptr : title.c_str(), parent_window(),
        waiting->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancelar",
        GTK_RESPONSE_CANCEL, "_Selecionar", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), waiting->multiple ? TRUE : FALSE);
    // An empty or missing defaultPath leaves the chooser at its default folder.
    if (auto start = text_option(options, "defaultPath"); !start.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<Waiting> w(static_cast<Waiting*>(data));
                         // Cancel and closing the dialog both count as not accepted, so no file
                         // names are read and the answer is built from an empty list.
                         bool accepted = response == GTK_RESPONSE_ACCEPT;
                         GSList* files = accepted ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)) : nullptr;
                         // Nothing may unwind into GTK: what the answer cannot be made of (no memory)
                         // leaves the Responder to answer as dropped.
                         try {
                             std::vector<std::string> names;
                             for (GSList* f = files; f; f = f->next) names.emplace_back(static_cast<const char*>(f->data));
                             services::send(w->responder, services::chooser_answer(accepted, names, w->multiple));
                         } catch (...) {
                         }
                         // Freed after the try, so the list is released even when building the
                         // answer threw.
                         g_slist_free_full(files, g_free);
                         w.reset();
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     waiting);
    gtk_widget_show(dialog);
}

// Any other kind, including a missing one, gives an information box.
GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

void show_message(ServiceCall& call, bool confirm) {
    auto options = options_of(call.args);
    auto* waiting = new Waiting{call.responder, false, false, confirm};
    std::string message = text_option(options, "message");
    // The message goes through "%s", so a % in the page's text is shown as written rather than
    // read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL,
                                               message_type(text_option(options, "kind")),
                                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
    if (auto title = text_option(options, "title"); !title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* w = static_cast<Waiting*>(data);
                         // For confirm only OK resolves true, while Cancel or closing the box
                         // resolves false; a plain message resolves null whatever the response.
                         if (w->confirm) w->responder.resolve(response == GTK_RESPONSE_OK);
                         else w->responder.resolve(nullptr);
                         delete w;
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     waiting);
    gtk_widget_show(dialog);
}

}  // namespace

// message and confirm share show_message and differ only in the buttons and the answer;
// page_script routes the page's alert and confirm to these two commands.
ServiceGroup dialog_service() {
    ServiceGroup g{"dialog", {}};
    g.commands["open"] = open_chooser;
    g.commands["message"] = [](ServiceCall& c) { show_message(c, false); };
    g.commands["confirm"] = [](ServiceCall& c) { show_message(c, true); };
    g.page_script = page_script;
    return g;
}

}  // namespace shell
