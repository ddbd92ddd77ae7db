// What a Qt program sees: the system zone's identifier and the local offset now.
#include <QDateTime>
#include <QTimeZone>
#include <cstdio>
#include <cstdlib>

int main() {
    const char* output = std::getenv("MERIDEL_EFFECT_OUTPUT");
    FILE* out = output ? std::fopen(output, "a") : stdout;
    if (!out)
        return 1;
    std::fprintf(out, "{\"kind\":\"qt\",\"zone\":\"%s\",\"offsetMinutes\":%d}\n",
                 QTimeZone::systemTimeZoneId().constData(),
                 QDateTime::currentDateTime().offsetFromUtc() / 60);
    std::fclose(out);
    return 0;
}
