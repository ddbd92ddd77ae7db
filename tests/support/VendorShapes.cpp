/*
 * Lays out a folder with the test program and three start scripts, and offers a table of ways to
 * start it. Each row pairs the Exec line of an entry with the argument list of an ordinary start,
 * both computed from the same VendorFiles. The script names in the table must match those
 * layOutVendorFiles() writes.
 */
#include "VendorShapes.h"

#include <fstream>

#include "BundleBuilder.h"

namespace meridel::testing {

namespace fs = std::filesystem;

namespace {

// Finds its folder as launch scripts do.
constexpr const char* kFindHere = "HERE=\"$(dirname \"$(readlink -f \"$0\")\")\"\n";

// The temporary stream closes at the end of its statement, so the text is on file before the
// script is made executable.
void writeScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << body;
    fs::permissions(path, fs::perms::owner_all);
}

const VendorShape kShapes[] = {
    // A wrapper script that runs the program as its child and stays, as some chat clients ship.
    {"wrapper_that_stays",
     [](const VendorFiles& f) { return (f.files / "run.sh").string() + " %U"; },
     [](const VendorFiles& f) { return std::vector<std::string>{(f.files / "run.sh").string()}; }},
    // A launcher that starts the program detached and exits, as Electron launchers do.
    {"launcher_that_detaches",
     [](const VendorFiles& f) { return (f.files / "launch").string() + " %U"; },
     [](const VendorFiles& f) { return std::vector<std::string>{(f.files / "launch").string()}; }},
    {"env_in_exec",
     [](const VendorFiles& f) { return "env CHAT_MODE=1 " + f.executable.string() + " %u"; },
     [](const VendorFiles& f) {
         return std::vector<std::string>{"/usr/bin/env", "CHAT_MODE=1", f.executable.string()};
     }},
    {"chrome_style_wrapper",
     [](const VendorFiles& f) { return (f.files / "chat").string() + " %U"; },
     [](const VendorFiles& f) { return std::vector<std::string>{(f.files / "chat").string()}; }},
};

} // namespace

VendorFiles layOutVendorFiles(const fs::path& files, const std::string& behaviour) {
    // The scripts look for Contents/MacOS/App beside themselves, so they rely on the builder
    // placing the program directly in `files`.
    const fs::path program =
        BundleBuilder(files).identifier(std::nullopt).testProgram(behaviour).build();
    writeScript(files / "run.sh",
                "#!/bin/bash\n" + std::string(kFindHere) + "\"$HERE/Contents/MacOS/App\" \"$@\"\n");
    // The redirections keep the detached program from holding the launcher's output open after the
    // launcher has exited.
    writeScript(files / "launch", "#!/bin/sh\n" + std::string(kFindHere) +
                                      "setsid \"$HERE/Contents/MacOS/App\" \"$@\" </dev/null "
                                      ">/dev/null 2>&1 &\nexit 0\n");
    // exec keeps the process id and replaces bash; argv[0] becomes the script's path, while
    // /proc/PID/exe still names App.
    writeScript(files / "chat", "#!/bin/bash\n" + std::string(kFindHere) +
                                    "exec -a \"$0\" \"$HERE/Contents/MacOS/App\" \"$@\"\n");
    return {files, program, program / "Contents/MacOS/App"};
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const VendorShape> vendorShapes() {
    return kShapes;
}

} // namespace meridel::testing
