#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace meridel::linux_platform {

// Asks an application to quit as its own Quit command does, over the session bus: the "quit"
// action of the GApplication (org.gtk.Actions) that is registered under `applicationId` (its
// desktop file ID, which is its bus name) and owned by one of `pids`. Whether it was asked: false
// when the name has no owner among `pids`, it offers no "quit", or the bus cannot be reached.
bool askToQuitOverBus(const std::string& applicationId, const std::set<pid_t>& pids);

// Whether an application ID can be a bus name (two or more dotted elements), so that asking
// over the bus is worth a try.
bool isApplicationBusName(const std::string& applicationId);

// The object path a GApplication exports its actions on: its ID with '.' as '/' and '-' as '_'.
std::string applicationObjectPath(const std::string& applicationId);

} // namespace meridel::linux_platform
