// The Info.plist reader (XML and binary property lists) and the InfoPlist.strings reader.
#include <cstdint>

#include "records/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto list = meridel::PropertyList::parse(bytes)) {
        (void)list->string("CFBundleIdentifier");
        (void)list->string("CFBundleExecutable");
    }
    if (const auto strings = meridel::PropertyList::parseStrings(bytes))
        (void)strings->string("CFBundleDisplayName");
    return 0;
}
