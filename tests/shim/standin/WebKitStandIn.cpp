/*
 * Registers three GObject types, a view, its context and a data manager, and works out which zone
 * a view would show, with no web engine involved. Creating a view runs `g_object_new`, which sets
 * the construct properties and then calls `viewConstructed`; a view left without a context there
 * takes the shared default one. Contexts fill in a missing data manager the same way. References
 * run one way, view to context to data manager, and each object drops its own when finalized. The
 * zone is read through that chain on request, so nothing about it is stored in the view.
 */
#include "WebKitStandIn.h"

#include <cstdlib>
#include <cstring>

// WebKitWebsiteDataManager: nothing but an identity.
struct StandInDataManager {
    GObject parent;
};
struct StandInDataManagerClass {
    GObjectClass parent;
};
G_DEFINE_TYPE(StandInDataManager, standin_data_manager, G_TYPE_OBJECT)
static void standin_data_manager_class_init(StandInDataManagerClass*) {}
static void standin_data_manager_init(StandInDataManager*) {}

GType webkit_website_data_manager_get_type(void) {
    return standin_data_manager_get_type();
}

// WebKitWebContext, registered through g_type_register_static.

enum {
    // GObject reserves property id 0, so this entry only makes the real ids start at 1.
    CONTEXT_PROP_0,
    CONTEXT_PROP_TIME_ZONE_OVERRIDE,
    CONTEXT_PROP_DATA_MANAGER,
    CONTEXT_PROP_MEMORY_SETTINGS
};

// Set once in `contextClassInit`. Chaining up through the instance's own class instead would loop
// for a derived type, whose parent class is this one.
static gpointer contextParentClass;

static void contextSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* context = reinterpret_cast<StandInContext*>(object);
    switch (id) {
    case CONTEXT_PROP_TIME_ZONE_OVERRIDE:
        g_free(context->timeZoneOverride);
        // Copies the string, so the context owns it and `contextFinalize` must free it. A null
        // value stays null, meaning no override.
        context->timeZoneOverride = g_value_dup_string(value);
        break;
    case CONTEXT_PROP_DATA_MANAGER:
        g_clear_object(&context->dataManager);
        // Takes a new reference, or stays null when no manager was given; `contextConstructed`
        // relies on that null.
        context->dataManager = G_OBJECT(g_value_dup_object(value));
        break;
    // The value is accepted and dropped. The case must stay: GObject sets construct properties to
    // their defaults when the caller omits them, so without it every new context would log an
    // invalid-property warning.
    case CONTEXT_PROP_MEMORY_SETTINGS:
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void contextGetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* context = reinterpret_cast<StandInContext*>(object);
    switch (id) {
    case CONTEXT_PROP_TIME_ZONE_OVERRIDE:
        g_value_set_string(value, context->timeZoneOverride);
        break;
    case CONTEXT_PROP_DATA_MANAGER:
        g_value_set_object(value, context->dataManager);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// Runs after the construct properties are set, so a null manager here means the caller passed none
// or passed null. The new manager's first reference goes straight to the context, so no extra one
// is taken.
static void contextConstructed(GObject* object) {
    auto* context = reinterpret_cast<StandInContext*>(object);
    if (!context->dataManager)
        context->dataManager = webkit_website_data_manager_new();
    G_OBJECT_CLASS(contextParentClass)->constructed(object);
}

static void contextFinalize(GObject* object) {
    auto* context = reinterpret_cast<StandInContext*>(object);
    g_free(context->timeZoneOverride);
    g_clear_object(&context->dataManager);
    G_OBJECT_CLASS(contextParentClass)->finalize(object);
}

static void contextClassInit(gpointer typeClass, gpointer) {
    contextParentClass = g_type_class_peek_parent(typeClass);
    GObjectClass* objectClass = G_OBJECT_CLASS(typeClass);
    objectClass->set_property = contextSetProperty;
    objectClass->get_property = contextGetProperty;
    objectClass->constructed = contextConstructed;
    objectClass->finalize = contextFinalize;
    // Read when the class is first initialized, not per context: the variable must be set before
    // then, and later changes have no effect. Only the exact value "1" leaves the property out.
    const char* old = std::getenv("MERIDEL_STANDIN_OLD_WEBKIT");
    if (!old || std::strcmp(old, "1") != 0)
        g_object_class_install_property(
            objectClass, CONTEXT_PROP_TIME_ZONE_OVERRIDE,
            g_param_spec_string("time-zone-override", nullptr, nullptr, nullptr,
                                GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY)));
    g_object_class_install_property(
        objectClass, CONTEXT_PROP_DATA_MANAGER,
        g_param_spec_object("website-data-manager", nullptr, nullptr,
                            webkit_website_data_manager_get_type(),
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY)));
    // Write-only, like WebKit's memory pressure settings: cannot be copied.
    g_object_class_install_property(
        objectClass, CONTEXT_PROP_MEMORY_SETTINGS,
        g_param_spec_pointer("memory-pressure-settings", nullptr, nullptr,
                             GParamFlags(G_PARAM_WRITABLE | G_PARAM_CONSTRUCT_ONLY)));
}

// Empty because GObject zero-fills new instances, so both pointers start null, as the setters and
// `contextConstructed` need.
static void contextInit(GTypeInstance*, gpointer) {}

GType webkit_web_context_get_type(void) {
    static gsize type = 0;
    // Lets one thread register the type while others wait; registering the same name twice would
    // fail. GObject copies `info`, so it may live on the stack.
    if (g_once_init_enter(&type)) {
        const GTypeInfo info = {
            sizeof(StandInContextClass), nullptr, nullptr,     contextClassInit, nullptr, nullptr,
            sizeof(StandInContext),      0,       contextInit, nullptr};
        g_once_init_leave(
            &type, g_type_register_static(G_TYPE_OBJECT, "WebKitWebContext", &info, GTypeFlags(0)));
    }
    return type;
}

// WebKitWebView (a plain GObject here; the real one is a widget), registered through
// g_type_register_static_simple as WebKit's type macros do.

enum { VIEW_PROP_0, VIEW_PROP_CONTEXT };

static gpointer viewParentClass;

static void viewSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* view = reinterpret_cast<StandInView*>(object);
    if (id == VIEW_PROP_CONTEXT) {
        g_clear_object(&view->context);
        view->context = G_OBJECT(g_value_dup_object(value));
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void viewGetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* view = reinterpret_cast<StandInView*>(object);
    if (id == VIEW_PROP_CONTEXT)
        g_value_set_object(value, view->context);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

// Like WebKit: a view created without a context uses the default one.
static void viewConstructed(GObject* object) {
    auto* view = reinterpret_cast<StandInView*>(object);
    if (!view->context)
        view->context = G_OBJECT(g_object_ref(webkit_web_context_get_default()));
    // From here on the view has a context, which `standin_web_view_time_zone` counts on. The
    // default context is shared, so the view took its own reference for `viewFinalize` to release.
    G_OBJECT_CLASS(viewParentClass)->constructed(object);
}

static void viewFinalize(GObject* object) {
    g_clear_object(&reinterpret_cast<StandInView*>(object)->context);
    G_OBJECT_CLASS(viewParentClass)->finalize(object);
}

static void viewClassInit(gpointer typeClass, gpointer) {
    viewParentClass = g_type_class_peek_parent(typeClass);
    GObjectClass* objectClass = G_OBJECT_CLASS(typeClass);
    objectClass->set_property = viewSetProperty;
    objectClass->get_property = viewGetProperty;
    objectClass->constructed = viewConstructed;
    objectClass->finalize = viewFinalize;
    g_object_class_install_property(
        objectClass, VIEW_PROP_CONTEXT,
        g_param_spec_object("web-context", nullptr, nullptr, webkit_web_context_get_type(),
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY)));
}

static void viewInit(GTypeInstance*, gpointer) {}

GType webkit_web_view_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        const GType registered = g_type_register_static_simple(
            G_TYPE_OBJECT, g_intern_static_string("WebKitWebView"), sizeof(StandInViewClass),
            viewClassInit, sizeof(StandInView), viewInit, GTypeFlags(0));
        g_once_init_leave(&type, registered);
    }
    return type;
}

GObject* webkit_website_data_manager_new(void) {
    return G_OBJECT(g_object_new(webkit_website_data_manager_get_type(), nullptr));
}

// The static keeps the first reference for the life of the process, so callers borrow the pointer
// and must add a reference to hold it. With `webkit_web_context_new` the caller owns the result.
GObject* webkit_web_context_get_default(void) {
    static GObject* context = nullptr;
    if (!context)
        context = G_OBJECT(g_object_new(webkit_web_context_get_type(), nullptr));
    return context;
}

GObject* webkit_web_context_new(void) {
    return G_OBJECT(g_object_new(webkit_web_context_get_type(), nullptr));
}

// The context adds its own reference and the caller keeps theirs. A null manager gives the context
// a fresh one.
GObject* webkit_web_context_new_with_website_data_manager(GObject* manager) {
    return G_OBJECT(
        g_object_new(webkit_web_context_get_type(), "website-data-manager", manager, nullptr));
}

// Reads the field directly, so it also works when the property was not installed, returning null.
const char* webkit_web_context_get_time_zone_override(GObject* context) {
    return reinterpret_cast<StandInContext*>(context)->timeZoneOverride;
}

GObject* webkit_web_context_get_website_data_manager(GObject* context) {
    return reinterpret_cast<StandInContext*>(context)->dataManager;
}

GObject* webkit_web_view_new(void) {
    return G_OBJECT(g_object_new(webkit_web_view_get_type(), nullptr));
}

// A null context has the same effect as `webkit_web_view_new`: the view uses the default context.
GObject* webkit_web_view_new_with_context(GObject* context) {
    return G_OBJECT(g_object_new(webkit_web_view_get_type(), "web-context", context, nullptr));
}

GObject* webkit_web_view_get_context(GObject* view) {
    return reinterpret_cast<StandInView*>(view)->context;
}

const char* standin_web_view_time_zone(GObject* view) {
    const char* override =
        webkit_web_context_get_time_zone_override(webkit_web_view_get_context(view));
    // An empty override counts as none. With TZ "UTC", an override of "Asia/Kathmandu" returns
    // "Asia/Kathmandu", while "" or null returns "UTC".
    if (override && *override)
        return override;
    // Read on each call, so a `setenv` made after the view was created still shows. With TZ unset
    // the result is "", never null.
    const char* zone = std::getenv("TZ");
    return zone ? zone : "";
}
