/*
 * Checks which stored sessions a new model takes over, how the stored record is written and read,
 * and how it shrinks as processes end. Each restore case starts from a record that fits the
 * running process, alters it, puts it in the preferences and then creates the model, which does
 * the restoring. The outcome is read in two places: the model's table of managed processes and
 * what the preferences hold afterwards. A record that can be read but does not fit is removed,
 * while one that cannot be decoded is left as it was.
 */
#include "ModelFixture.h"
#include "base/CanonicalPath.h"

namespace meridel::testing {
namespace {

using namespace std::chrono;

// Start time of the fake processes, 09:00 UTC on 1 January 2026. Being fixed, it lets the cases
// place a stored date an exact distance away from it.
const auto kStart = system_clock::time_point(sys_days{year{2026} / 1 / 1} + hours{9});
// Fixed rather than random so that the table can name it as an expected value. The dereference
// relies on the text being a valid UUID.
const Uuid kToken = *Uuid::parse("0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B");

struct RestoreCase {
    const char* name;
    // The stored record, made from the running process's facts.
    std::function<std::string(const PersistedManagedSession& valid)> stored;
    // Empty when the session must not be taken over; the model's table is then expected to be
    // empty too.
    std::optional<ManagedProcessConfiguration> restored;
    // What the record holds afterwards: "removed", "unchanged", or "rewritten".
    std::string afterwards;
    friend void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }
};

// Changes a copy and encodes it again, so the result is still a well-formed record. If it is
// refused, that is due to the changed value and not to the format.
std::string withChange(PersistedManagedSession session,
                       const std::function<void(PersistedManagedSession&)>& change) {
    change(session);
    return encodeManagedSessions({session});
}

class SessionRestore : public ModelTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SessionRestore, AcceptsOnlySessionsOfTheSameProcess) {
    auto application = record("One", "com.example.one");
    writeConfiguration({application});
    workspace.addProcess(processOf(100, application, kStart));
    // The fields are given by position, so their order must follow the struct. The path is the
    // canonical one, the form a session is compared in.
    const PersistedManagedSession valid{100,
                                        application.bundleIdentifier,
                                        canonicalBundlePath(application.bundlePath),
                                        "Asia/Tokyo",
                                        kStart,
                                        true,
                                        kToken};
    const std::string stored = GetParam().stored(valid);
    // Has to be stored before the model is made, because restoring happens during creation;
    // start() is not called in this test.
    preferences.setData("managedSessions", stored);
    makeModel();

    const auto& table = model->managedProcessConfigurations();
    if (GetParam().restored) {
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.at(100), *GetParam().restored);
    } else {
        EXPECT_TRUE(table.empty());
    }
    const auto now = preferences.data("managedSessions");
    if (GetParam().afterwards == "removed") {
        EXPECT_FALSE(now);
    } else if (GetParam().afterwards == "unchanged") {
        // Compared byte for byte: a record that cannot be decoded must stay in the preferences
        // exactly as found.
        EXPECT_EQ(now, stored);
    } else {
        ASSERT_TRUE(now);
        const auto sessions = decodeManagedSessions(*now);
        ASSERT_TRUE(sessions && sessions->size() == 1);
        // Written from the process as it runs now, with the table's settings.
        EXPECT_EQ(sessions->at(0).launchDate, kStart);
        // A case marked "rewritten" must also give a restored configuration, since it is
        // dereferenced here without a check.
        EXPECT_EQ(sessions->at(0).timeZoneIdentifier, GetParam().restored->timeZoneIdentifier);
        EXPECT_EQ(sessions->at(0).usesCompatibilityMode,
                  GetParam().restored->usesCompatibilityMode);
        EXPECT_EQ(sessions->at(0).compatibilityReportToken,
                  GetParam().restored->compatibilityReportToken);
    }
}

// A session is taken over only if the process identifier, the bundle identifier and the path agree
// and the start times lie less than a second apart. A mismatch in one of them removes the record,
// and damage to its format leaves it alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionRestore,
    ::testing::Values(
        RestoreCase{"Accepted", [](const auto& v) { return encodeManagedSessions({v}); },
                    ManagedProcessConfiguration{"Asia/Tokyo", true, kToken}, "rewritten"},
        RestoreCase{"OtherBundleIdentifier",
                    [](const auto& v) {
                        return withChange(
                            v, [](auto& s) { s.bundleIdentifier = "com.example.other"; });
                    },
                    std::nullopt, "removed"},
        RestoreCase{"OtherPath",
                    [](const auto& v) {
                        return withChange(v, [](auto& s) { s.bundlePath = "/Elsewhere/One.app"; });
                    },
                    std::nullopt, "removed"},
        RestoreCase{"StartedJustUnderASecondApart",
                    [](const auto& v) {
                        // 990 milliseconds is still within the tolerance. The record is then
                        // rewritten with the process's own start time, so the difference does not
                        // persist.
                        return withChange(v, [](auto& s) { s.launchDate += milliseconds(990); });
                    },
                    ManagedProcessConfiguration{"Asia/Tokyo", true, kToken}, "rewritten"},
        RestoreCase{"StartedASecondApart",
                    [](const auto& v) {
                        // Exactly one second is already too far, which makes the limit exclusive.
                        // The shift goes backwards here and forwards in the case above.
                        return withChange(v, [](auto& s) { s.launchDate -= seconds(1); });
                    },
                    std::nullopt, "removed"},
        RestoreCase{"ProcessGone",
                    [](const auto& v) {
                        // No process has this identifier in the fake workspace, so there is
                        // nothing to attach the session to.
                        return withChange(v, [](auto& s) { s.processIdentifier = 4242; });
                    },
                    std::nullopt, "removed"},
        RestoreCase{"OptionalKeysMissing",
                    [](const auto& v) {
                        // Without these keys the record is still valid: the mode counts as off and
                        // there is no token.
                        return withChange(v, [](auto& s) {
                            s.usesCompatibilityMode.reset();
                            s.compatibilityReportToken.reset();
                        });
                    },
                    ManagedProcessConfiguration{"Asia/Tokyo", false, std::nullopt}, "rewritten"},
        RestoreCase{"NotJson",
                    [](const auto&) { return std::string("[{\"processIdentifier\": 1"); },
                    std::nullopt, "unchanged"},
        RestoreCase{"NotAnArray",
                    [](const auto& v) {
                        // Drops the first and last characters, the brackets: "[{}]" has 4
                        // characters, and taking 2 from position 1 gives "{}".
                        const auto array = encodeManagedSessions({v});
                        return array.substr(1, array.size() - 2); // the object alone
                    },
                    std::nullopt, "unchanged"},
        RestoreCase{"RequiredKeyMissing",
                    [](const auto&) { return std::string(R"([{"processIdentifier":100}])"); },
                    std::nullopt, "unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManagedSessions, RecordFormat) {
    // Dates are stored as seconds counted from 978307200 seconds after the clock's epoch,
    // fractions included. This one lies 100 seconds and 250 milliseconds later and is therefore
    // written as 100.25.
    const PersistedManagedSession session{
        42,
        "com.example.one",
        "/Applications/One.app",
        "Asia/Tokyo",
        system_clock::time_point(sys_seconds(seconds(978307200 + 100)) + milliseconds(250)),
        false,
        std::nullopt};
    // The exact text matters because records outlive the program that wrote them. Keys stand in
    // alphabetical order, a false mode is written out, and an absent token leaves no key behind.
    EXPECT_EQ(
        encodeManagedSessions({session}),
        R"([{"bundleIdentifier":"com.example.one","bundlePath":"/Applications/One.app","launchDate":100.25,)"
        R"("processIdentifier":42,"timeZoneIdentifier":"Asia/Tokyo","usesCompatibilityMode":false}])");
    // The round trip can be compared for equality because a quarter of a second has an exact
    // binary form.
    EXPECT_EQ(decodeManagedSessions(encodeManagedSessions({session})), std::vector{session});
    // Unknown keys are ignored; a bad token or a wrong type refuses the whole record.
    EXPECT_TRUE(
        decodeManagedSessions(R"([{"processIdentifier":1,"bundleIdentifier":"a","bundlePath":"/a",)"
                              R"("timeZoneIdentifier":"UTC","launchDate":1,"extra":[1]}])"));
    EXPECT_FALSE(decodeManagedSessions(
        R"([{"processIdentifier":1,"bundleIdentifier":"a","bundlePath":"/a",)"
        R"("timeZoneIdentifier":"UTC","launchDate":1,"compatibilityReportToken":"x"}])"));
    EXPECT_FALSE(decodeManagedSessions(
        R"([{"processIdentifier":"1","bundleIdentifier":"a","bundlePath":"/a",)"
        R"("timeZoneIdentifier":"UTC","launchDate":1}])"));
    // A date the clock cannot hold is refused, not overflowed.
    EXPECT_FALSE(
        decodeManagedSessions(R"([{"processIdentifier":1,"bundleIdentifier":"a","bundlePath":"/a",)"
                              R"("timeZoneIdentifier":"UTC","launchDate":757059563902.5}])"));
}

TEST_F(ModelTest, TerminationOfAnyProcessForgetsItAndRewritesTheRecord) {
    auto application = record("One", "com.example.one");
    auto other = record("Two", "com.example.two");
    writeConfiguration({application, other});
    workspace.addProcess(processOf(100, application, kStart));
    workspace.addProcess(processOf(200, other, kStart));
    // Only process 100 gets a session, so the two processes take different routes: 100 is tracked
    // and 200 is merely ignored.
    saveSession(100, {"Asia/Tokyo", false, std::nullopt});
    makeModel();
    model->start(); // 200, running at the start, is left alone
    ASSERT_TRUE(model->ignoredExistingProcessIdentifiers().count(200));
    ASSERT_TRUE(preferences.contains("managedSessions"));

    // The end of an ignored process must clear its identifier without touching the session of
    // process 100. A leftover identifier could wrongly cover a later process that is given the
    // same number.
    workspace.exitProcess(200);
    scheduler.runPending();
    EXPECT_FALSE(model->ignoredExistingProcessIdentifiers().count(200));
    EXPECT_EQ(model->managedProcessConfigurations().size(), 1u);
    workspace.exitProcess(100);
    scheduler.runPending();
    EXPECT_TRUE(model->managedProcessConfigurations().empty());
    // When the last session ends, the key itself goes; no empty array is left in the preferences.
    EXPECT_FALSE(preferences.contains("managedSessions"));
}

} // namespace
} // namespace meridel::testing
