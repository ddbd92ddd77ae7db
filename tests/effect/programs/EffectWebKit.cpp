// What JavaScript sees inside a WebKitGTK web view: Intl's zone and Date's offset. With
// MERIDEL_EFFECT_RESET_TZ=1 the program first sets its own TZ to UTC, as a program that manages
// its own zone would.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Loads a small page in a web view, asks it this question once loading finishes, and writes the
// answer as one JSON line. The kind string travels as user data from main through loadChanged to
// answered. Either answered or the 60-second timeout ends the main loop, and gStatus then becomes
// the exit code.
constexpr const char* kQuestion =
    "JSON.stringify({zone: Intl.DateTimeFormat().resolvedOptions().timeZone,"
    " offsetMinutes: -new Date().getTimezoneOffset()})";

// Stays 1 after a timeout, a script error or a failed open, so the exit code tells whether an
// answer was handled.
int gStatus = 1;

void answered(GObject* source, GAsyncResult* result, gpointer kind) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const char* output = std::getenv("MERIDEL_EFFECT_OUTPUT");
    FILE* out = output ? std::fopen(output, "a") : stdout;
    if (value && out) {
        gchar* text = jsc_value_to_string(value);
        // The answer is itself a JSON object; skipping its opening brace joins its members to this
        // one, so {"zone":"UTC",... becomes {"kind":"webkit","zone":"UTC",...
        std::fprintf(out, "{\"kind\":\"%s\",%s\n", static_cast<const char*>(kind), text + 1);
        g_free(text);
        g_object_unref(value);
        gStatus = 0;
    }
    g_clear_error(&error);
    if (out && out != stdout)
        std::fclose(out);
    gtk_main_quit();
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer kind) {
    if (event == WEBKIT_LOAD_FINISHED)
        webkit_web_view_evaluate_javascript(view, kQuestion, -1, nullptr, nullptr, nullptr,
                                            answered, kind);
}

gboolean timedOut(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    const bool reset = std::getenv("MERIDEL_EFFECT_RESET_TZ") != nullptr;
    if (reset) {
        // Set before GTK and the web view start, so that processes launched later inherit it.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged),
                     const_cast<char*>(reset ? "webkit-reset-tz" : "webkit"));
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html><body>Meridel</body></html>", nullptr);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(60, timedOut, nullptr);
    gtk_main();
    return gStatus;
}
