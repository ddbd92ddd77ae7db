// The compatibility library's decisions over environment text: the gate, the LD_PRELOAD
// clean-up and the report-path check. The input is split at NUL bytes into the texts each one
// takes; the outputs go to buffers of every size down to one byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ShimDecisions.h"

namespace {

// Resolves a path to itself, or fails for paths that start with '!'.
bool resolveAsIs(const char* path, char* out, size_t outSize) {
    const size_t length = std::strlen(path);
    if (path[0] == '!' || length + 1 > outSize)
        return false;
    std::memcpy(out, path, length + 1);
    return true;
}

bool acceptEvenLength(const char* zone) {
    return std::strlen(zone) % 2 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(6);
    size_t part = 0;
    for (size_t i = 0; i < size && part < parts.size(); ++i) {
        if (data[i] == 0)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    auto text = [&](size_t i) -> const char* {
        // An empty part stands for an absent variable every other time.
        return parts[i].empty() && (size % 2) ? nullptr : parts[i].c_str();
    };

    (void)MDEvaluateGate(text(0), text(1), text(2), text(3), acceptEvenLength);
    (void)MDIsSupportedBundleIdentifier(parts[1].c_str());
    (void)MDZoneAccepted(parts[3].c_str(), "/usr/share/zoneinfo");

    const size_t room = parts[4].size() + 2;
    std::vector<char> out(room + 16, '#');
    for (size_t outSize : {room, room / 2, size_t(1)}) {
        std::fill(out.begin(), out.end(), '#');
        const int kept =
            MDFilterPreload(parts[4].c_str(), parts[5].c_str(), resolveAsIs, out.data(), outSize);
        // Nothing is written past the buffer it was given.
        for (size_t i = outSize; i < out.size(); ++i)
            if (out[i] != '#')
                std::abort();
        if (kept >= 0 && std::strlen(out.data()) >= outSize)
            std::abort();
    }

    (void)MDIsUUIDText(parts[0].c_str());
    (void)MDReportPathAccepted(parts[0].c_str(), parts[2].c_str());
    return 0;
}
