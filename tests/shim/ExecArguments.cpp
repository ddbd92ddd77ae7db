// Runs itself again through execl, execlp or execle (named by its first argument) with 5,000
// arguments, each "x". The new image, started as "counted", prints one JSON line: how many
// arguments it got and whether each is the one passed. When the exec fails, its errno instead.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#define MD_X10 "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"
#define MD_X100 MD_X10, MD_X10, MD_X10, MD_X10, MD_X10, MD_X10, MD_X10, MD_X10, MD_X10, MD_X10
#define MD_X1000                                                                                   \
    MD_X100, MD_X100, MD_X100, MD_X100, MD_X100, MD_X100, MD_X100, MD_X100, MD_X100, MD_X100
#define MD_X5000 MD_X1000, MD_X1000, MD_X1000, MD_X1000, MD_X1000

int main(int argc, char** argv) {
    if (std::strcmp(argv[0], "counted") == 0) {
        bool asPassed = true;
        for (int i = 1; i < argc; ++i)
            asPassed = asPassed && std::strcmp(argv[i], "x") == 0;
        std::printf("{\"arguments\":%d,\"asPassed\":%s}\n", argc - 1, asPassed ? "true" : "false");
        return 0;
    }
    const char* way = argc > 1 ? argv[1] : "";
    const char* self = "/proc/self/exe";
    if (std::strcmp(way, "execl") == 0)
        execl(self, "counted", MD_X5000, static_cast<char*>(nullptr));
    else if (std::strcmp(way, "execlp") == 0)
        execlp(self, "counted", MD_X5000, static_cast<char*>(nullptr));
    else if (std::strcmp(way, "execle") == 0)
        execle(self, "counted", MD_X5000, static_cast<char*>(nullptr), environ);
    std::printf("{\"errno\":%d}\n", errno);
    return 1;
}
