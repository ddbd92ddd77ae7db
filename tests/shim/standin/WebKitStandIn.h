#pragma once

// A stand-in for the part of WebKitGTK the library's web view hooks touch: GObject types of the
// same names with the same construct properties, and no engine behind them. A view "shows" the
// zone its web content would see: its context's override, else the process's TZ.
// With MERIDEL_STANDIN_OLD_WEBKIT=1 in the environment the context has no "time-zone-override",
// like WebKitGTK before 2.38.

#include <glib-object.h>

G_BEGIN_DECLS

// The instance and class structures, public so that programs can derive their own types.
struct StandInContext {
    GObject parent;
    char* timeZoneOverride;
    GObject* dataManager;
};
struct StandInContextClass {
    GObjectClass parent;
};
struct StandInView {
    GObject parent;
    GObject* context;
};
struct StandInViewClass {
    GObjectClass parent;
};

GType webkit_website_data_manager_get_type(void);
GType webkit_web_context_get_type(void);
GType webkit_web_view_get_type(void);

GObject* webkit_website_data_manager_new(void);
GObject* webkit_web_context_get_default(void);
GObject* webkit_web_context_new(void);
GObject* webkit_web_context_new_with_website_data_manager(GObject* manager);
const char* webkit_web_context_get_time_zone_override(GObject* context);
GObject* webkit_web_context_get_website_data_manager(GObject* context);
GObject* webkit_web_view_new(void);
GObject* webkit_web_view_new_with_context(GObject* context);
GObject* webkit_web_view_get_context(GObject* view);

// What the view's web content would report as its zone.
const char* standin_web_view_time_zone(GObject* view);

G_END_DECLS
