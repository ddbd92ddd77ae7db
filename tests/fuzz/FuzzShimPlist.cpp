// The compatibility library's own Info.plist reading: the bundle identifier out of any text,
// into buffers of several sizes, never written past.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ShimDecisions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t outSize : {size_t(1), size_t(8), size_t(256)}) {
        char out[300];
        std::memset(out, '#', sizeof out);
        if (MDPlistBundleIdentifier(text.c_str(), out, outSize) && std::strlen(out) >= outSize)
            std::abort();
        for (size_t i = outSize; i < sizeof out; ++i)
            if (out[i] != '#')
                std::abort();
    }
    return 0;
}
