// A program using the WebKitGTK stand-in the ways the web view hooks must handle. It resets its
// own TZ to "UTC" once the library is loaded, so a view shows the configured zone only through its
// context's override. It prints one JSON line per view:
//   {"view":NAME,"zone":ZONE,"keptContext":BOOL,"context":ID}
//   preload                   default view, view on its own context, view of a subclass, view
//                             with an explicit null context
//   late SHIM                 a context made before the library is loaded (dlopen), three views
//                             and one of a subclass on it, then a view on a context made after
//   late-unhookable SHIM      a context whose type skips the hooked constructor, then a view on it
//   views-forever             makes views until it is killed (each one rewrites the receipt)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>

#include "WebKitStandIn.h"

namespace {

std::map<GObject*, int> gContextIds;

int contextId(GObject* context) {
    return gContextIds.try_emplace(context, static_cast<int>(gContextIds.size()) + 1).first->second;
}

void report(const char* name, GObject* view, GObject* requestedContext) {
    GObject* context = webkit_web_view_get_context(view);
    std::printf("{\"view\":\"%s\",\"zone\":\"%s\",\"keptContext\":%s,\"context\":%d}\n", name,
                standin_web_view_time_zone(view), context == requestedContext ? "true" : "false",
                contextId(context));
}

// An application's own view type: its class is initialized after the library's hooks.
struct AppView {
    StandInView parent;
};
struct AppViewClass {
    StandInViewClass parent;
};
G_DEFINE_TYPE(AppView, app_view, webkit_web_view_get_type())
void app_view_class_init(AppViewClass*) {}
void app_view_init(AppView*) {}

// A context type whose constructor bypasses its parents' (and with them any hook).
struct PlainContext {
    StandInContext parent;
};
struct PlainContextClass {
    StandInContextClass parent;
};
G_DEFINE_TYPE(PlainContext, plain_context, webkit_web_context_get_type())
GObject* plainConstructor(GType type, guint count, GObjectConstructParam* params) {
    return G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->constructor(type, count, params);
}
void plain_context_class_init(PlainContextClass* typeClass) {
    G_OBJECT_CLASS(typeClass)->constructor = plainConstructor;
}
void plain_context_init(PlainContext*) {}

bool loadLibrary(const char* path) {
    if (dlopen(path, RTLD_NOW | RTLD_GLOBAL))
        return true;
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "views-forever") {
        for (;;)
            g_object_unref(webkit_web_view_new());
    }
    if (mode == "preload") {
        setenv("TZ", "UTC", 1);
        report("default", webkit_web_view_new(), webkit_web_context_get_default());
        GObject* own = webkit_web_context_new();
        report("own-context", webkit_web_view_new_with_context(own), own);
        report("subclass", G_OBJECT(g_object_new(app_view_get_type(), "web-context", own, nullptr)),
               own);
        report("no-context",
               G_OBJECT(g_object_new(webkit_web_view_get_type(), "web-context", nullptr, nullptr)),
               webkit_web_context_get_default());
        return 0;
    }
    // In the late modes both classes exist before the library arrives, as in a program that
    // loads it after WebKit has started.
    if (mode == "late" || mode == "late-unhookable") {
        g_type_class_ref(webkit_web_view_get_type());
        g_type_class_ref(app_view_get_type());
    }
    if (mode == "late" && argc > 2) {
        GObject* manager = webkit_website_data_manager_new();
        GObject* early = webkit_web_context_new_with_website_data_manager(manager);
        if (!loadLibrary(argv[2]))
            return 2;
        setenv("TZ", "UTC", 1);
        const char* names[] = {"early-1", "early-2", "early-3"};
        for (const char* name : names)
            report(name, webkit_web_view_new_with_context(early), early);
        report("early-subclass",
               G_OBJECT(g_object_new(app_view_get_type(), "web-context", early, nullptr)), early);
        GObject* replacement = webkit_web_view_get_context(webkit_web_view_new_with_context(early));
        const char* earlyOverride = webkit_web_context_get_time_zone_override(early);
        std::printf("{\"earlyOverride\":\"%s\",\"replacementSharesDataManager\":%s}\n",
                    earlyOverride ? earlyOverride : "",
                    webkit_web_context_get_website_data_manager(replacement) == manager ? "true"
                                                                                        : "false");
        GObject* later = webkit_web_context_new();
        report("later", webkit_web_view_new_with_context(later), later);
        return 0;
    }
    if (mode == "late-unhookable" && argc > 2) {
        GObject* plain = G_OBJECT(g_object_new(plain_context_get_type(), nullptr));
        if (!loadLibrary(argv[2]))
            return 2;
        setenv("TZ", "UTC", 1);
        report("unhookable", webkit_web_view_new_with_context(plain), plain);
        return 0;
    }
    std::fprintf(stderr, "usage: %s preload | late SHIM | late-unhookable SHIM\n", argv[0]);
    return 2;
}
