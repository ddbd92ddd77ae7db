// MeridelWebKitTest: opens web views the ways a program may make them and prints, for each,
// one JSON line with the zone its web content sees:
//   {"view":NAME,"timeZone":"Asia/Tokyo","offsetMinutes":540}
// It first resets its own TZ to "UTC" (as a program that manages its own zone would), so a view
// shows another zone only when its context carries a zone override. It ends when every view
// has answered, or after 60 seconds with status 1.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kQuestion =
    "JSON.stringify({timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,"
    " offsetMinutes: -new Date().getTimezoneOffset()})";

struct Pending {
    std::string name;
    WebKitWebView* view;
};

int gUnanswered = 0;
int gStatus = 0;

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        gchar* text = jsc_value_to_string(value);
        // The answer is a JSON object; the view's name is added in front.
        std::printf("{\"view\":\"%s\",%s\n", pending->name.c_str(), text + 1);
        g_free(text);
        g_object_unref(value);
    } else {
        std::printf("{\"view\":\"%s\",\"error\":\"%s\"}\n", pending->name.c_str(),
                    error ? error->message : "unknown");
        g_clear_error(&error);
        gStatus = 1;
    }
    std::fflush(stdout);
    if (--gUnanswered == 0)
        gtk_main_quit();
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    webkit_web_view_evaluate_javascript(view, kQuestion, -1, nullptr, nullptr, nullptr, answered,
                                        data);
}

gboolean timedOut(gpointer) {
    std::fprintf(stderr, "MeridelWebKitTest: %d views did not answer in time\n", gUnanswered);
    gStatus = 1;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    tzset();
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Meridel 网页时区测试");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    std::vector<Pending*> views;
    auto add = [&](const char* name, GtkWidget* widget) {
        auto* view = WEBKIT_WEB_VIEW(widget);
        views.push_back(new Pending{name, view});
        gtk_box_pack_start(GTK_BOX(box), widget, TRUE, TRUE, 0);
        return view;
    };

    // The default context.
    WebKitWebView* first = add("default", webkit_web_view_new());
    // A view related to another shares its context.
    add("related", webkit_web_view_new_with_related_view(first));
    // Three views on one context of the program's own.
    WebKitWebContext* own = webkit_web_context_new();
    add("shared-1", webkit_web_view_new_with_context(own));
    add("shared-2", webkit_web_view_new_with_context(own));
    add("shared-3", webkit_web_view_new_with_context(own));
    // A context with its own website data, and an ephemeral one.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    add("data-manager", webkit_web_view_new_with_context(
                            webkit_web_context_new_with_website_data_manager(manager)));
    add("ephemeral", webkit_web_view_new_with_context(webkit_web_context_new_ephemeral()));

    gUnanswered = static_cast<int>(views.size());
    for (Pending* pending : views) {
        g_signal_connect(pending->view, "load-changed", G_CALLBACK(loadChanged), pending);
        webkit_web_view_load_html(pending->view, "<html><body>Meridel</body></html>", nullptr);
    }
    gtk_widget_show_all(window);
    g_timeout_add_seconds(60, timedOut, nullptr);
    gtk_main();
    return gStatus;
}
