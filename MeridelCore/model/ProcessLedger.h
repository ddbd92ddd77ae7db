#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/ManagedSessions.h"
#include "services/Preferences.h"
#include "services/RunningApplication.h"
#include "services/Workspace.h"

namespace meridel {

// What the model knows of running processes beyond what the workspace tells: which ones
// Meridel started and with which settings (the managed table, saved across a restart of
// Meridel as its sessions), and which ones the takeover leaves alone (the ignored table).
// Every change of the two tables goes through here; the model decides when.
class ProcessLedger {
public:
    static inline const std::string kSessionsKey = "managedSessions";

    ProcessLedger(Workspace& workspace, Preferences& preferences)
        : workspace_(workspace), preferences_(preferences) {}

    const std::map<ProcessIdentifier, ManagedProcessConfiguration>& managed() const {
        return managed_;
    }
    const std::set<ProcessIdentifier>& ignored() const { return ignored_; }
    // What Meridel started the process with; none for a process it did not start.
    const ManagedProcessConfiguration* configuration(ProcessIdentifier pid) const;
    bool isManaged(ProcessIdentifier pid) const { return managed_.count(pid) != 0; }
    bool isIgnored(ProcessIdentifier pid) const { return ignored_.count(pid) != 0; }

    // A process Meridel started in the zone, with the marker its launch put in the environment,
    // as a launch of `application` (its bundle or entry): a process of that application that
    // later shows the same marker (the program a launcher started and left running) belongs to
    // the same launch.
    void recordManagedLaunch(ProcessIdentifier pid,
                             const ManagedProcessConfiguration& configuration,
                             const std::string& marker,
                             const std::optional<std::filesystem::path>& application);
    // A process of the launched application that carries the marker of a recorded launch takes
    // that launch's configuration. Another application the launch started inherits the marker
    // with the environment, but was started by no launch of Meridel's: it is left out. True
    // when the process was taken into the managed table.
    bool adoptByMarker(const RunningApplication& process);
    // The takeover leaves the process alone from now on.
    void ignore(ProcessIdentifier pid) { ignored_.insert(pid); }
    // Both tables forget the process (it ended, or its application is no longer managed).
    // True when it was in the managed table.
    bool forget(ProcessIdentifier pid);
    // Both tables keep only the processes that still run. True when the managed table changed.
    bool keepOnly(const std::set<ProcessIdentifier>& live);

    // Writes the managed table as the saved sessions, each with the facts that identify its
    // process after a restart of Meridel; processes the workspace no longer knows are left out.
    void saveSessions();
    // Takes back the saved sessions whose process still runs: the same program, from the same
    // place, started at the same moment (a process number used again belongs to a process
    // started later). Then saves what was taken back; false when nothing was saved to read.
    bool restoreSessions();

private:
    Workspace& workspace_;
    Preferences& preferences_;
    std::map<ProcessIdentifier, ManagedProcessConfiguration> managed_;
    std::set<ProcessIdentifier> ignored_;
    // The latest managed launches, oldest first.
    struct Launch {
        std::string marker;
        ManagedProcessConfiguration configuration;
        std::string application; // canonical; empty when it was not known
    };
    std::vector<Launch> launches_;
    static constexpr std::size_t kMostLaunches = 256;
};

// What the takeover does about an application's running instances.
struct TakeoverDecision {
    enum class Action {
        none,       // nothing to take over, or not now
        takeOver,   // quit the one instance and start the application again in its zone
        leaveAlone, // leave `leftAlone` to run as they are, from now on
    };
    Action action = Action::none;
    std::vector<ProcessIdentifier> leftAlone;

    bool operator==(const TakeoverDecision&) const = default;
};

// What the takeover is decided on.
struct TakeoverFacts {
    bool serviceEnabled = true;
    bool interceptLaunches = true;
    // An operation of the application (a launch, a takeover) is under way.
    bool operationUnderWay = false;
    // The application's running instances.
    std::vector<ProcessIdentifier> instances;
    // The start a launch notice told of; none in the periodic pass, which looks at every
    // instance.
    std::optional<ProcessIdentifier> launched;
    // Instances whose caller waits for them to end (a script, a terminal's job): asked only of
    // a lone instance, the only one a takeover could end.
    std::vector<ProcessIdentifier> awaited = {};
};

// The one rule of the takeover, the same for a launch notice and for the periodic pass.
//
// A takeover quits a start and starts the application again in its zone. It is done only when
// the start is the application's one instance: with several running (a program that allows
// several, or windows opened before Meridel ran), quitting them all would end work the user
// began outside Meridel, so the new ones are left alone instead. Processes Meridel started, or
// already left alone, are never candidates. A notice's start that is no longer an instance (a
// second start that handed its link to the running instance and ended) takes nothing over: the
// instance that runs is not the start the notice is about. A start whose caller waits for it (a
// script converting a document, a program reading its output) is left alone too: ending it
// would fail that caller, which a zone is not worth.
TakeoverDecision decideTakeover(const TakeoverFacts& facts, const ProcessLedger& ledger);

} // namespace meridel
