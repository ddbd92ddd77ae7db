/*
 * Checks the small building blocks of storage: dates, UUIDs and JSON text as pure conversions,
 * then file reading against real files, a folder and a FIFO. The parsers are tested as much for
 * what they refuse as for what they accept, since a looser parser would let through documents that
 * are meant to be rejected. Most cases stand alone; the reading test makes its own folder and
 * removes it at the end.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/FileIO.h"
#include "storage/Iso8601.h"
#include "storage/JsonWriter.h"
#include "storage/Uuid.h"

namespace meridel {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// An offset is subtracted to reach UTC: 16:30 at +08:00 and 05:00 at -03:30 are both 08:30Z.
TEST(Iso8601, ParsesOnlyWholeSecondsWithAZoneDesignator) {
    const auto expected = sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30};
    EXPECT_EQ(parseIso8601("2025-03-01T08:30:00Z"), expected);
    EXPECT_EQ(parseIso8601("2025-03-01T16:30:00+08:00"), expected);
    EXPECT_EQ(parseIso8601("2025-03-01T05:00:00-03:30"), expected);
    // Each text breaks one rule, among them fractions, a missing zone, a day that 2025 does not
    // have, hour 24, a lower-case z, an offset without a colon and trailing text.
    for (const char* refused :
         {"2025-03-01T08:30:00.000Z", "2025-03-01T08:30:00", "2025-03-01 08:30:00Z",
          "2025-02-29T08:30:00Z", "2025-03-01T24:00:00Z", "2025-03-01T08:30:00z",
          "2025-3-01T08:30:00Z", "2025-03-01T08:30:00+0800", "", "2025-03-01T08:30:00ZZ"}) {
        EXPECT_FALSE(parseIso8601(refused)) << refused;
    }
    EXPECT_EQ(formatIso8601(expected), "2025-03-01T08:30:00Z");
    EXPECT_EQ(formatIso8601(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
              "1999-12-31T23:59:59Z");
}

// Either case is read but upper case is written, so one UUID has one spelling in the file.
TEST(Uuid, CanonicalUpperCaseForm) {
    const auto parsed = Uuid::parse("0e1d2c3b-4a59-4687-9a5b-c4d3e2f10a0b");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toString(), "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B");
    for (const char* refused :
         {"0E1D2C3B4A5946879A5BC4D3E2F10A0B", "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0",
          "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0G", "{0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B}",
          "0E1D2C3B_4A59-4687-9A5B-C4D3E2F10A0B"}) {
        EXPECT_FALSE(Uuid::parse(refused)) << refused;
    }
    const auto a = Uuid::random();
    const auto b = Uuid::random();
    EXPECT_NE(a, b);
    // Two groups of 8 and 4 digits and their dashes fill positions 0 to 13, so 14 is the version
    // digit.
    EXPECT_EQ(a.toString()[14], '4'); // version 4
    EXPECT_EQ(Uuid::parse(a.toString()), a);
}

TEST(JsonWriter, EscapesLikeTheConfigurationFile) {
    EXPECT_EQ(quoteJsonString("a/b"), "\"a/b\"");
    EXPECT_EQ(quoteJsonString("钉钉"), "\"钉钉\"");
    EXPECT_EQ(quoteJsonString("q\"\\\n\t\x01"), "\"q\\\"\\\\\\n\\t\\u0001\"");
    // Invalid UTF-8 (a stray continuation byte, a truncated sequence) becomes U+FFFD.
    EXPECT_EQ(quoteJsonString("a\x80"
                              "b\xE4\xB8"),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // The keys go in as b, a and y, x but come out sorted. Empty arrays and objects stay on one
    // line.
    EXPECT_EQ(writePrettyJson(
                  nlohmann::json::parse(R"({"b": {"y": [], "x": {}}, "a": [1, true, null]})")),
              "{\n  \"a\" : [\n    1,\n    true,\n    null\n  ],\n  \"b\" : {\n    \"x\" : {},\n"
              "    \"y\" : []\n  }\n}");
}

} // namespace
// Meridel's reads take what a file starts with, or all of it within a limit, from regular files
// only: never waiting on a FIFO for a writer, refusing a folder or a file beyond the limit.
TEST(FileReading, ReadsRegularFilesWithinTheirLimitsAndNothingElse) {
    // The random part keeps runs at the same time out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("meridel-read-" + Uuid::random().toString());
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of the statement, so all 17 bytes are written
    // before the reads below.
    std::ofstream(folder / "text") << "#!/bin/sh\nexec x\n";
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        Result<std::string, OsError> read;
        std::optional<std::string> text; // none: the error
        int error = 0;
    };
    // The reads happen while this array is built. A read that waited for a FIFO's writer would
    // hang here, as there is none. The limit is inclusive: 17 bytes pass at 17 and fail at 16.
    const Case cases[] = {
        {"the start", readFileStart(folder / "text", 2), "#!"},
        {"the start of a shorter file", readFileStart(folder / "text", 100), "#!/bin/sh\nexec x\n"},
        {"within the limit", readFile(folder / "text", 17), "#!/bin/sh\nexec x\n"},
        {"beyond the limit", readFile(folder / "text", 16), std::nullopt, EFBIG},
        {"a FIFO", readFile(fifo), std::nullopt, EINVAL},
        {"the start of a FIFO", readFileStart(fifo, 2), std::nullopt, EINVAL},
        {"a folder", readFile(folder), std::nullopt, EISDIR},
        {"nothing", readFileStart(folder / "missing", 2), std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        // Must stop the test on a mismatch, because the next lines take the value or the error
        // according to what was expected.
        ASSERT_EQ(c.read.ok(), c.text.has_value()) << c.name;
        if (c.text)
            EXPECT_EQ(c.read.value(), *c.text) << c.name;
        else
            EXPECT_EQ(c.read.error().code, c.error) << c.name;
    }
    fs::remove_all(folder);
}

} // namespace meridel
