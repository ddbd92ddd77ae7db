#pragma once

// Programs packaged as vendors package them, the test program standing in for the vendor's:
// how each shape's entry runs it and how a user starts it outside Meridel. Shared by the
// real-platform tests and the takeover benchmark.

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace meridel::testing {

// A vendor's folder laid out by `layOutVendorFiles`.
struct VendorFiles {
    std::filesystem::path files;      // the vendor's folder
    std::filesystem::path program;    // the test program's folder there, where it records starts
    std::filesystem::path executable; // the program itself
};

// Puts the test program (with `behaviour`) into `files`, with the scripts the shapes start:
// run.sh runs it as its child and waits, launch starts it in a session of its own and ends at
// once, chat execs it under the script's name as Chrome's wrapper does.
VendorFiles layOutVendorFiles(const std::filesystem::path& files, const std::string& behaviour);

struct VendorShape {
    const char* name;
    // The entry's Exec line, ending in its field code.
    std::string (*exec)(const VendorFiles& files);
    // An ordinary start's command, before the user's arguments.
    std::vector<std::string> (*start)(const VendorFiles& files);
};

std::span<const VendorShape> vendorShapes();

inline void PrintTo(const VendorShape& shape, std::ostream* out) {
    *out << shape.name;
}

} // namespace meridel::testing
