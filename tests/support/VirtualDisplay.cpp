#include "VirtualDisplay.h"

#include "ReportingChild.h"

using namespace std::chrono_literals;

namespace meridel::testing {

VirtualDisplay::VirtualDisplay() {
    // Xvfb writes the display number it chose to descriptor 3, then a newline.
    const auto child = startReportingChild(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", "-noreset"},
        20s);
    server_ = child.pid;
    failure_ = child.failure;
    if (!child.line.empty())
        name_ = ":" + child.line;
}

VirtualDisplay::~VirtualDisplay() {
    stopReportingChild(server_);
}

} // namespace meridel::testing
