// The saved-sessions reader, and the round trip of what it accepts.
#include <cstdint>
#include <cstdlib>

#include "model/ManagedSessions.h"

// Rejected input ends the run early. Accepted input must decode again once encoded, and the second
// encoding must equal the first byte for byte; the original input may differ from both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto sessions = meridel::decodeManagedSessions(bytes);
    if (!sessions)
        return 0;
    const std::string encoded = meridel::encodeManagedSessions(*sessions);
    const auto again = meridel::decodeManagedSessions(encoded);
    if (!again || meridel::encodeManagedSessions(*again) != encoded)
        std::abort();
    return 0;
}
