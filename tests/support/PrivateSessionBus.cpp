#include "PrivateSessionBus.h"

#include "ReportingChild.h"

using namespace std::chrono_literals;

namespace meridel::testing {

PrivateSessionBus::PrivateSessionBus() {
    // The daemon stays in the foreground, a child of this process, and writes its address to
    // descriptor 3, then a newline.
    const auto child =
        startReportingChild({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 10s);
    daemon_ = child.pid;
    failure_ = child.failure;
    address_ = child.line;
}

PrivateSessionBus::~PrivateSessionBus() {
    stopReportingChild(daemon_);
}

} // namespace meridel::testing
