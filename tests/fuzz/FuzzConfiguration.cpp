// The configuration document reader: any bytes give a snapshot or an error, never a crash;
// a snapshot that was read writes back to a document that reads as the same snapshot.
#include <cstdint>
#include <cstdlib>

#include "storage/ConfigurationRepository.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = meridel::ConfigurationRepository::decode(bytes);
    if (!decoded.ok())
        return 0;
    const std::string encoded = meridel::ConfigurationRepository::encode(decoded.value());
    const auto again = meridel::ConfigurationRepository::decode(encoded);
    if (!again.ok() || meridel::ConfigurationRepository::encode(again.value()) != encoded)
        std::abort();
    return 0;
}
