// The ledger of processes on its own: the takeover rule, the two tables, and the saved sessions,
// on the fake workspace and preferences kept in memory.
#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "VirtualScheduler.h"
#include "model/ProcessLedger.h"

namespace meridel::testing {
namespace {

using Action = TakeoverDecision::Action;
using Pids = std::vector<ProcessIdentifier>;

// The configuration for tests where any will do; adoption is checked by comparing with it.
const ManagedProcessConfiguration kTokyo{"Asia/Tokyo", false, std::nullopt};

class ProcessLedgerTest : public ::testing::Test {
protected:
    // Processes made here differ only in their identifier. Their bundle is the one at kClock,
    // which lets a launch recorded for kClock match them by marker.
    std::shared_ptr<FakeRunningApplication> addProcess(ProcessIdentifier pid) {
        return workspace.addProcess({.processIdentifier = pid,
                                     .bundleIdentifier = std::string("com.example.clock"),
                                     .bundleURL = std::filesystem::path("/opt/Clock.app"),
                                     .launchDate = kStart});
    }

    static inline const std::filesystem::path kClock = "/opt/Clock.app";
    // Fixed instead of read from the clock, and 250 ms past a whole second, so the saved sessions
    // are tried with a start time that isn't round.
    static inline const auto kStart =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
    // Order matters: members are built in the order declared, and the workspace takes the
    // scheduler, then the ledger takes the workspace and the preferences.
    VirtualScheduler scheduler;
    FakeWorkspace workspace{scheduler};
    MemoryPreferences preferences;
    ProcessLedger ledger{workspace, preferences};
};

// `managed` and `ignored` are loaded into the ledger before the decision; `facts` goes to
// decideTakeover as it stands.
struct TakeoverCase {
    const char* name;
    TakeoverFacts facts;
    Pids managed;
    Pids ignored;
    TakeoverDecision expected;
};

// What a launch notice of `launched` is decided on, and what the periodic pass is.
TakeoverFacts notice(Pids instances, ProcessIdentifier launched) {
    TakeoverFacts facts;
    facts.instances = std::move(instances);
    facts.launched = launched;
    return facts;
}
// Leaves `launched` at its default, which is what sets the pass apart from a notice.
TakeoverFacts pass(Pids instances) {
    TakeoverFacts facts;
    facts.instances = std::move(instances);
    return facts;
}
// This and the helpers below take the facts by value and return the changed copy, so they can wrap
// a notice or a pass, or each other.
TakeoverFacts serviceOff(TakeoverFacts facts) {
    facts.serviceEnabled = false;
    return facts;
}
TakeoverFacts keepingOrdinaryStarts(TakeoverFacts facts) {
    facts.interceptLaunches = false;
    return facts;
}
TakeoverFacts duringAnOperation(TakeoverFacts facts) {
    facts.operationUnderWay = true;
    return facts;
}

// Marks every instance of the case as awaited, so it must wrap facts whose instances are already
// filled in.
TakeoverFacts awaited(TakeoverFacts facts) {
    facts.awaited = facts.instances;
    return facts;
}

const TakeoverDecision kNothing{Action::none, {}};
const TakeoverDecision kTakeOver{Action::takeOver, {}};
// The decision carries the processes to leave alone. With 10 and 11 running and 11 managed, only
// 10 is expected here, as 11 is already known.
TakeoverDecision leaveAlone(Pids pids) {
    return {Action::leaveAlone, std::move(pids)};
}

// 10 and 11 are instances; 10 is the one a notice told of where the case has a notice.
const TakeoverCase kTakeoverCases[] = {
    {"aLoneStartIsTakenOver", notice({10}, 10), {}, {}, kTakeOver},
    {"theLoneInstanceSeenByThePassIsTakenOver", pass({10}), {}, {}, kTakeOver},
    {"notWithTheServiceOff", serviceOff(notice({10}, 10)), {}, {}, kNothing},
    {"notWhenTheApplicationKeepsOrdinaryStarts",
     keepingOrdinaryStarts(pass({10})),
     {},
     {},
     kNothing},
    {"notWhileAnOperationIsUnderWay", duringAnOperation(pass({10})), {}, {}, kNothing},
    {"notAProcessMeridelStarted", notice({10}, 10), {10}, {}, kNothing},
    {"notAProcessLeftAlone", pass({10}), {}, {10}, kNothing},
    {"notAnotherInstanceThanTheStartToldOf", notice({11}, 10), {}, {}, kNothing},
    {"nothingWhenNoInstanceRuns", notice({}, 10), {}, {}, kNothing},
    {"severalNewInstancesAreLeftAlone", notice({10, 11}, 10), {}, {}, leaveAlone({10, 11})},
    {"onlyTheNewOnesOfSeveralAreLeftAlone", pass({10, 11}), {11}, {}, leaveAlone({10})},
    {"aStartBesideOneMeridelStartedIsLeftAlone", notice({10, 11}, 10), {11}, {}, leaveAlone({10})},
    {"severalKnownOnesAreNothingNew", pass({10, 11}), {11}, {10}, kNothing},
    {"aStartItsCallerWaitsForIsLeftAlone", awaited(notice({10}, 10)), {}, {}, leaveAlone({10})},
    {"soInThePass", awaited(pass({10})), {}, {}, leaveAlone({10})},
};

class Takeover : public ProcessLedgerTest, public ::testing::WithParamInterface<TakeoverCase> {};

TEST_P(Takeover, FollowsTheOneRule) {
    const auto& c = GetParam();
    // Each process gets a marker of its own, such as "marker-11", so no two launches in a case
    // share one.
    for (const auto pid : c.managed) {
        addProcess(pid);
        ledger.recordManagedLaunch(pid, kTokyo, "marker-" + std::to_string(pid), kClock);
    }
    for (const auto pid : c.ignored)
        ledger.ignore(pid);
    EXPECT_EQ(decideTakeover(c.facts, ledger), c.expected);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Takeover, ::testing::ValuesIn(kTakeoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks one process through each outcome of adoption: no marker, an unrecorded marker, the
// recorded one, then a repeat. The return value tells whether this call added the process, so the
// repeat gives false although process 11 stays managed.
TEST_F(ProcessLedgerTest, AProcessWithTheMarkerOfARecordedLaunchTakesItsConfiguration) {
    ledger.recordManagedLaunch(10, kTokyo, "launch-a", kClock);
    auto program = addProcess(11);
    EXPECT_FALSE(ledger.adoptByMarker(*program)) << "no marker";
    program->setLaunchMarker("launch-b");
    EXPECT_FALSE(ledger.adoptByMarker(*program)) << "a marker of no recorded launch";
    program->setLaunchMarker("launch-a");
    EXPECT_TRUE(ledger.adoptByMarker(*program));
    ASSERT_TRUE(ledger.configuration(11));
    EXPECT_EQ(*ledger.configuration(11), kTokyo);
    EXPECT_FALSE(ledger.adoptByMarker(*program)) << "already in the table";

    // Only the latest launches are remembered by their marker.
    for (int i = 0; i < 300; ++i)
        ledger.recordManagedLaunch(1000 + i, kTokyo, "later-" + std::to_string(i), kClock);
    // The 300 launches above, "later-0" to "later-299", have pushed "launch-a" out, so the marker
    // that worked for process 11 no longer works. The newest one still does, which shows that the
    // ledger forgets by age and hasn't stopped recording.
    auto late = addProcess(12);
    late->setLaunchMarker("launch-a");
    EXPECT_FALSE(ledger.adoptByMarker(*late));
    late->setLaunchMarker("later-299");
    EXPECT_TRUE(ledger.adoptByMarker(*late));
}

// A managed application that starts another one passes its marker on with its environment: the
// other application was started by no launch of Meridel's, and is never taken as one.
TEST_F(ProcessLedgerTest, AMarkerBelongsToTheApplicationLaunchedWithIt) {
    ledger.recordManagedLaunch(10, kTokyo, "launch-a", kClock);
    // Recorded without a bundle path, so there is nothing to compare a process with, and the
    // marker alone must not be enough.
    ledger.recordManagedLaunch(20, kTokyo, "launch-unknown", std::nullopt);
    auto other = workspace.addProcess({.processIdentifier = 11,
                                       .bundleIdentifier = std::string("com.example.mail"),
                                       .bundleURL = std::filesystem::path("/opt/Mail.app"),
                                       .launchDate = kStart});
    other->setLaunchMarker("launch-a");
    EXPECT_FALSE(ledger.adoptByMarker(*other));
    EXPECT_FALSE(ledger.isManaged(11));
    auto own = addProcess(12);
    own->setLaunchMarker("launch-unknown");
    EXPECT_FALSE(ledger.adoptByMarker(*own)) << "a launch whose application was not known";
    // The same process is accepted once its marker's launch names its bundle. The earlier refusal
    // of process 11 did not use up "launch-a".
    own->setLaunchMarker("launch-a");
    EXPECT_TRUE(ledger.adoptByMarker(*own));
}

// Both forget and keepOnly clear the two tables but report only on the managed one: true means
// that a managed entry was removed.
TEST_F(ProcessLedgerTest, ForgettingAndKeepingTheLiveOnesClearBothTables) {
    ledger.recordManagedLaunch(10, kTokyo, "a", kClock);
    ledger.recordManagedLaunch(11, kTokyo, "b", kClock);
    // Puts 10 in both tables, so one forget has to clear it from each, while 12 is only ignored.
    ledger.ignore(10);
    ledger.ignore(12);
    EXPECT_TRUE(ledger.forget(10));
    EXPECT_FALSE(ledger.isIgnored(10));
    EXPECT_FALSE(ledger.forget(12)) << "not one Meridel started";
    EXPECT_FALSE(ledger.isIgnored(12));

    // The tables now hold 11 as managed and 13 as ignored. Keeping {11, 13} removes nothing;
    // keeping {13} drops 11 and leaves 13 ignored.
    ledger.ignore(13);
    EXPECT_FALSE(ledger.keepOnly({11, 13})) << "the managed table stayed as it was";
    EXPECT_TRUE(ledger.keepOnly({13}));
    EXPECT_TRUE(ledger.managed().empty());
    EXPECT_EQ(ledger.ignored(), std::set<ProcessIdentifier>{13});
}

TEST_F(ProcessLedgerTest, SavedSessionsComeBackInAnotherLedgerForTheSameProcessesOnly) {
    addProcess(10);
    addProcess(11);
    // Differs from kTokyo in all three values, so a field lost in saving, or a mix-up of the two
    // processes, would show.
    const ManagedProcessConfiguration compatible{"Europe/Paris", true, Uuid::random()};
    ledger.recordManagedLaunch(10, kTokyo, "a", kClock);
    ledger.recordManagedLaunch(11, compatible, "b", kClock);
    ledger.recordManagedLaunch(12, kTokyo, "c",
                               kClock); // the workspace does not know it: not saved
    ledger.ignore(11);
    ledger.saveSessions();
    // Decodes the stored data directly, so the saving is checked apart from the restoring. Three
    // launches were recorded, and two are saved.
    const auto saved = decodeManagedSessions(preferences.data(ProcessLedger::kSessionsKey).value());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);

    // Must come before the second ledger restores: process 10 then has a saved session but no
    // running process, and only 11 should come back.
    workspace.exitProcess(10);
    ProcessLedger restarted{workspace, preferences};
    EXPECT_TRUE(restarted.restoreSessions());
    EXPECT_EQ(restarted.managed(),
              (std::map<ProcessIdentifier, ManagedProcessConfiguration>{{11, compatible}}));
    EXPECT_TRUE(restarted.ignored().empty()) << "what is left alone is not saved";
    // The stored list has shrunk from two sessions to one with no call to saveSessions on the
    // second ledger, so restoring also clears out the stale entry.
    const auto rewritten =
        decodeManagedSessions(preferences.data(ProcessLedger::kSessionsKey).value());
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->size(), 1u);
}

TEST_F(ProcessLedgerTest, AnEmptyTableRemovesTheSavedSessions) {
    // Stored first so that the removal can be seen; without it the key would be absent from the
    // start and the check would prove nothing.
    preferences.setData(ProcessLedger::kSessionsKey, "[]");
    ledger.saveSessions();
    EXPECT_FALSE(preferences.contains(ProcessLedger::kSessionsKey));
    EXPECT_FALSE(ProcessLedger(workspace, preferences).restoreSessions()) << "nothing to read";
}

} // namespace
} // namespace meridel::testing
