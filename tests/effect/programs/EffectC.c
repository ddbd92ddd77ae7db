/* What a C program sees through glibc: localtime's offset and abbreviation; and what it reads
 * when it opens the system's zone files itself (/etc/timezone, the /etc/localtime link and its
 * bytes). Appends JSON lines to $MERIDEL_EFFECT_OUTPUT. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* FNV-1a over a file's bytes, as 16 hexadecimal digits; "" when it cannot be read. */
static void fileHash(const char* path, char out[17]) {
    out[0] = '\0';
    FILE* file = fopen(path, "rb");
    if (!file)
        return;
    uint64_t hash = 1469598103934665603ULL;
    int c;
    while ((c = fgetc(file)) != EOF) {
        hash ^= (unsigned char)c;
        hash *= 1099511628211ULL;
    }
    fclose(file);
    snprintf(out, 17, "%016llx", (unsigned long long)hash);
}

int main(void) {
    const char* output = getenv("MERIDEL_EFFECT_OUTPUT");
    FILE* out = output ? fopen(output, "a") : stdout;
    if (!out)
        return 1;
    const time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    fprintf(out, "{\"kind\":\"c\",\"zone\":null,\"offsetMinutes\":%ld,\"abbreviation\":\"%s\"}\n",
            local.tm_gmtoff / 60, local.tm_zone);

    char zone[256] = "";
    FILE* timezone = fopen("/etc/timezone", "r");
    if (timezone) {
        if (fgets(zone, sizeof zone, timezone))
            zone[strcspn(zone, "\r\n")] = '\0';
        fclose(timezone);
    }
    char link[4096] = "";
    const ssize_t length = readlink("/etc/localtime", link, sizeof link - 1);
    link[length > 0 ? length : 0] = '\0';
    char hash[17];
    fileHash("/etc/localtime", hash);
    fprintf(out,
            "{\"kind\":\"c-files\",\"etcTimezone\":\"%s\",\"localtimeLink\":\"%s\","
            "\"localtimeHash\":\"%s\"}\n",
            zone, link, hash);
    fclose(out);
    return 0;
}
