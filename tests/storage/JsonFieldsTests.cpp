/*
 * Drives the table-based reader of JSON objects with one sample table and one small record. A
 * table row names a key, its kind, how to store the value and what to do when it is absent;
 * reading fills the struct and returns the first problem, or nothing. The first test runs whole
 * documents for the problem alone, then looks at the stored values, and the second checks the text
 * handed back with an error.
 */
#include "storage/JsonFields.h"

#include <gtest/gtest.h>

namespace meridel::json_fields {
namespace {

using nlohmann::json;

// These initial values differ from the table's defaults for `kind`, `enabled` and `ratio`, so a
// default that was not applied shows up.
struct Sample {
    std::string name;
    std::string kind;
    bool enabled = false;
    std::optional<bool> extra;
    std::int64_t count = 0;
    double ratio = 0;
};

// A table with a required text, a text with a default, a flag with a default, an optional flag,
// a required integer, and a number that must lie in [0, 1].
std::optional<FieldProblem> readSample(const json& object, Sample& sample) {
    // The last row is written out by hand: a setter that returns false for a value out of range,
    // and a function that supplies the default.
    return read<Sample>(object, sample,
                        {text("name", &Sample::name),
                         text("kind", &Sample::kind, "plain"),
                         flag("enabled", &Sample::enabled, true),
                         optionalFlag("extra", &Sample::extra),
                         integer("count", &Sample::count),
                         {"ratio", Kind::number,
                          [](const json& value, Sample& s) {
                              // The value is stored before it is judged, so a refused ratio such
                              // as 2 is left in the sample. Whole numbers are accepted too, as the
                              // case with ratio 1 shows.
                              s.ratio = value.get<double>();
                              return s.ratio >= 0 && s.ratio <= 1;
                          },
                          [](Sample& s) { s.ratio = 0.5; }}});
}

TEST(JsonFields, ReadsEachKeyByItsTableAndReportsTheFirstProblemInTableOrder) {
    struct Case {
        const char* name;
        const char* document;
        std::optional<FieldProblem> problem;
    };
    // `given` stays empty in these cases, even for the ratio out of range; the invalid text is
    // covered by the next test.
    const auto problem = [](const char* key, Problem kind, Kind expected, std::string given = {}) {
        return std::optional(FieldProblem{key, kind, expected, std::move(given)});
    };
    // In "first in table order" the document has a bad count ahead of a bad name, yet name is
    // reported because its row comes first. 18446744073709551615 is the largest unsigned 64-bit
    // value and does not fit the signed `count`, so it is refused and not wrapped to -1.
    const Case cases[] = {
        {"all present",
         R"({"name":"a","kind":"k","enabled":false,"extra":true,"count":3,"ratio":1})",
         std::nullopt},
        {"defaults for absent and null", R"({"name":"a","kind":null,"count":-4,"other":[1]})",
         std::nullopt},
        {"required absent", R"({"count":1})", problem("name", Problem::missing, Kind::text)},
        {"required null", R"({"name":null,"count":1})",
         problem("name", Problem::missing, Kind::text)},
        {"wrong type", R"({"name":"a","enabled":"yes","count":1})",
         problem("enabled", Problem::wrongType, Kind::boolean)},
        {"first in table order", R"({"count":"x","name":7})",
         problem("name", Problem::wrongType, Kind::text)},
        {"a float is no integer", R"({"name":"a","count":1.5})",
         problem("count", Problem::wrongType, Kind::integer)},
        {"an integer past 64 bits", R"({"name":"a","count":18446744073709551615})",
         problem("count", Problem::wrongType, Kind::integer)},
        {"invalid value", R"({"name":"a","count":1,"ratio":2})",
         problem("ratio", Problem::invalid, Kind::number)},
    };
    for (const auto& c : cases) {
        // A new sample for each case, so that no value carries over from the one before.
        Sample sample;
        EXPECT_EQ(readSample(json::parse(c.document), sample), c.problem) << c.name;
    }

    // The cases above compare problems only; this reads one more document to see what was stored.
    Sample sample;
    ASSERT_EQ(
        readSample(json::parse(R"({"name":"a","kind":null,"count":-4,"ratio":0.25})"), sample),
        std::nullopt);
    EXPECT_EQ(sample.name, "a");
    // A null kind takes the default, just as an absent one would.
    EXPECT_EQ(sample.kind, "plain");
    EXPECT_TRUE(sample.enabled);
    // An optional flag has no default, so absence stays visible and differs from false.
    EXPECT_EQ(sample.extra, std::nullopt);
    EXPECT_EQ(sample.count, -4);
    EXPECT_EQ(sample.ratio, 0.25);
}

// The setter wants three characters and gets two. The type is right, so the problem is invalid and
// not wrongType, and the refused text comes back for use in a message.
TEST(JsonFields, AnInvalidTextIsGivenBackForTheMessage) {
    struct Record {
        std::string code;
    } record;
    const auto problem = read<Record>(json::parse(R"({"code":"XY"})"), record,
                                      {{"code", Kind::text,
                                        [](const json& value, Record& r) {
                                            r.code = value.get<std::string>();
                                            return r.code.size() == 3;
                                        },
                                        nullptr}});
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->given, "XY");
    EXPECT_EQ(problem->problem, Problem::invalid);
}

} // namespace
} // namespace meridel::json_fields
