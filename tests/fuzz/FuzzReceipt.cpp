// The compatibility receipt reader, and the texts the model derives from a receipt.
#include <cstdint>

#include "model/CompatibilityReceipt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto receipt = meridel::CompatibilityReceipt::decode(bytes);
    if (receipt)
        (void)receipt->statusMessage();
    return 0;
}
