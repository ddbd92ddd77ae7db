/* What a GLib program sees: g_time_zone_new_local()'s identifier and offset now. */
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

/* Appends one JSON line to the file named in the environment, or prints it when the variable is
   unset. */
int main(void) {
    const char* output = getenv("MERIDEL_EFFECT_OUTPUT");
    FILE* out = output ? fopen(output, "a") : stdout;
    if (!out)
        return 1;
    GTimeZone* zone = g_time_zone_new_local();
    GDateTime* now = g_date_time_new_now(zone);
    /* GLib gives the offset in microseconds, so 20700000000 becomes 345 minutes. */
    fprintf(out, "{\"kind\":\"glib\",\"zone\":\"%s\",\"offsetMinutes\":%ld}\n",
            g_time_zone_get_identifier(zone), (long)(g_date_time_get_utc_offset(now) / 60000000));
    g_date_time_unref(now);
    g_time_zone_unref(zone);
    fclose(out);
    return 0;
}
