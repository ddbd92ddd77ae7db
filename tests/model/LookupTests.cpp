/*
 * Puts four application records through a table of queries and compares what lookUpApplication
 * returns with the expected id or failure. The records collide on purpose: two share a name, and
 * one is named after another's identifier, so the table shows which key wins and when a match is
 * ambiguous. Each query runs against the same unchanged list.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "RecordBuilder.h"
#include "TemporaryFolder.h"
#include "model/ApplicationLookup.h"

namespace meridel::testing {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationLookup, FindsByIdLocationIdentifierThenNameAndTellsAmbiguityAndUnknowns) {
    TemporaryFolder folder;
    fs::create_directories(folder / "apps");
    // A second path to the same folder, so a location query can differ as text from the stored
    // path and still mean the same file.
    fs::create_directory_symlink(folder / "apps", folder / "linked");
    const auto make = [&](const char* name, const char* identifier, const char* file,
                          const char* id) -> ManagedApplication {
        return RecordBuilder(name, identifier, (folder / "apps" / file).string()).id(id);
    };
    const std::vector<ManagedApplication> applications = {
        make("Firefox ESR", "firefox-esr", "firefox-esr.desktop",
             "11111111-1111-4111-8111-111111111111"),
        make("Clock", "org.example.Clock", "clock.desktop", "22222222-2222-4222-8222-222222222222"),
        make("Clock", "org.other.Clock", "clock2.desktop", "33333333-3333-4333-8333-333333333333"),
        // A name that is another's identifier: the identifier wins.
        make("firefox-esr", "org.example.Wrapper", "wrapper.desktop",
             "44444444-4444-4444-8444-444444444444"),
    };
    // These are references into `applications`, bound by position: reordering the records above
    // changes what each name means in the table.
    const auto& [firefox, clock, otherClock, wrapper] =
        std::tie(applications[0], applications[1], applications[2], applications[3]);
    using Kind = LookupFailure::Kind;
    // Each row sets exactly one of `found` and `failure`. The loop dereferences `failure` whenever
    // `found` is empty, so a row with neither would be undefined behaviour.
    const struct {
        std::string query;
        std::optional<Uuid> found;
        std::optional<LookupFailure> failure;
    } cases[] = {
        {"22222222-2222-4222-8222-222222222222", clock.id, {}},
        {"33333333-3333-4333-8333-33333333333a", {}, LookupFailure{}},
        {"33333333-3333-4333-8333-333333333333", otherClock.id, {}},
        {(folder / "apps/clock2.desktop").string(), otherClock.id, {}},
        {(folder / "linked/../apps/./clock.desktop").string(), clock.id, {}},
        {(folder / "linked/clock.desktop").string(), clock.id, {}},
        {(folder / "apps/none.desktop").string(), {}, LookupFailure{}},
        {"org.example.Clock", clock.id, {}},
        {"firefox-esr", firefox.id, {}},
        {"FIREFOX ESR", firefox.id, {}},
        {"org.example.Wrapper", wrapper.id, {}},
        {"clock", {}, LookupFailure{Kind::ambiguous, {clock.id, otherClock.id}}},
        {"Clocks", {}, LookupFailure{}},
        {"", {}, LookupFailure{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto result = lookUpApplication(applications, c.query);
        if (c.found) {
            // A fatal check, since the value can't be read from a failed result; it also ends the
            // test, leaving later rows unrun.
            ASSERT_TRUE(result);
            EXPECT_EQ(result.value(), *c.found);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.failure);
        }
    }
}

} // namespace
} // namespace meridel::testing
