// The /proc/PID/stat parser: the command name may hold any bytes, ")" and newlines included.
#include <cstdint>
#include <cstdlib>

#include "processes/ProcFs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto stat = meridel::linux_platform::parseProcessStat(text);
    if (stat && stat->name.size() > size)
        std::abort();
    return 0;
}
