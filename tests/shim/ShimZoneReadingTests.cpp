// The ways a program reads the system's zone, each under each spelling of the files' paths, as
// the zone reader (in a com.meridel.probe bundle) performs them with the library and without.
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ShimFixture.h"

namespace {

namespace fs = std::filesystem;
using meridel::testing::identityText;
using nlohmann::json;

const fs::path kZoneFile = "/usr/share/zoneinfo/Asia/Kathmandu";

// The names of the functions a 64-bit ELF program takes from its libraries: the undefined
// symbols of its dynamic symbol table.
std::set<std::string> importedSymbols(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(file), {}};
    const auto at = [&](size_t offset, size_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    std::set<std::string> names;
    Elf64_Ehdr header{};
    if (!at(0, sizeof header))
        return names;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    const auto section = [&](size_t index) {
        Elf64_Shdr found{};
        const size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index < header.e_shnum && at(offset, sizeof found))
            std::memcpy(&found, image.data() + offset, sizeof found);
        return found;
    };
    for (size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr symbols = section(index);
        if (symbols.sh_type != SHT_DYNSYM || !at(symbols.sh_offset, symbols.sh_size))
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF && symbol.st_name < strings.sh_size &&
                at(strings.sh_offset + symbol.st_name, 1))
                names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

class ShimZoneReading : public meridel::testing::ShimFixture {
protected:
    // way, spelling, file, kind
    using Reading = std::tuple<std::string, std::string, std::string, std::string>;

    // What the reader found, reading by reading.
    std::map<Reading, std::string> read(const fs::path& program,
                                        std::map<std::string, std::string> variables,
                                        const std::string& name) {
        const fs::path output = folder / (name + ".jsonl");
        EXPECT_TRUE(runToEnd({program.string(), (folder / "other").string()}, std::move(variables),
                             output));
        std::map<Reading, std::string> readings;
        for (const json& line : readLines(output))
            readings[{line.value("way", ""), line.value("spelling", ""), line.value("file", ""),
                      line.value("kind", "")}] = line.value("result", "");
        return readings;
    }

    // What a reading of this kind finds in the configured zone, or in the system's.
    static std::string expected(const std::string& kind, const std::string& file, bool configured) {
        if (kind == "link")
            return configured ? kZoneFile.string() : fs::read_symlink("/etc/localtime").string();
        if (kind == "resolved")
            return fs::canonical(configured ? kZoneFile : fs::path("/etc/localtime")).string();
        if (file == "localtime")
            return identityText(configured ? kZoneFile : fs::path("/etc/localtime"));
        if (configured)
            return "Asia/Kathmandu\n";
        return fs::exists("/etc/timezone") ? meridel::testing::readText("/etc/timezone")
                                           : "errno " + std::to_string(ENOENT);
    }

    // Readings the real file decides: another folder's files, and flags whose outcome is the
    // file's own (a folder, a bare reference, or no following where /etc/localtime is a link).
    static bool decidedByTheRealFile(const Reading& reading) {
        const auto& [way, spelling, file, kind] = reading;
        return spelling.rfind("other", 0) == 0 || way == "open-directory" || way == "open-path" ||
               (way.find("nofollow") != std::string::npos && file == "localtime");
    }
};

// The reader calls the checked functions, as a program built with _FORTIFY_SOURCE does: built
// otherwise, the test below would not try them.
TEST(ShimZoneReader, IsBuiltAsDebianBuildsPrograms) {
    const auto imported = importedSymbols(MERIDEL_ZONE_READER);
    for (const char* name : {"__open_2", "__open64_2", "__openat_2", "__openat64_2",
                             "__readlink_chk", "__readlinkat_chk", "__realpath_chk"})
        EXPECT_EQ(imported.count(name), 1u) << name;
    // The unchecked functions too, which it calls where the compiler can check itself.
    for (const char* name : {"open", "openat", "readlink", "readlinkat", "realpath", "freopen",
                             "canonicalize_file_name"})
        EXPECT_EQ(imported.count(name), 1u) << name;
}

// With the library every reading of /etc's two files, however spelt, finds the configured zone,
// and without it the system's; what the real file decides is the same either way.
TEST_F(ShimZoneReading, EveryWayAndSpellingFindsTheConfiguredZone) {
    ASSERT_TRUE(fs::is_symlink("/etc/localtime")) << "the test needs /etc/localtime as a link";
    ASSERT_NE(identityText(kZoneFile), identityText("/etc/localtime"))
        << "the test needs a system zone other than Asia/Kathmandu";
    folder.write("other/localtime", "not the system's\n");
    folder.write("other/timezone", "Other/Zone\n");
    const fs::path bundle = probeBundleRunning("Reader", MERIDEL_ZONE_READER);
    const fs::path program = bundle / "Contents/MacOS/App";

    auto withoutLibrary = compatibilityEnvironment("com.meridel.probe");
    withoutLibrary.erase("LD_PRELOAD");
    const auto plain = read(program, withoutLibrary, "plain");
    const auto preloaded =
        read(program, compatibilityEnvironment("com.meridel.probe"), "preloaded");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), preloaded.size());

    for (const auto& [reading, result] : preloaded) {
        const auto& [way, spelling, file, kind] = reading;
        const std::string label = way + " " + spelling + " " + file;
        ASSERT_EQ(plain.count(reading), 1u) << label;
        if (decidedByTheRealFile(reading)) {
            EXPECT_EQ(result, plain.at(reading)) << label;
            continue;
        }
        EXPECT_EQ(plain.at(reading), expected(kind, file, false)) << label;
        EXPECT_EQ(result, expected(kind, file, true)) << label;
    }
    // The real file's own answers, as the program would have had them.
    EXPECT_EQ(preloaded.at({"open-nofollow", "exact", "localtime", "descriptor"}),
              "errno " + std::to_string(ELOOP));
    EXPECT_EQ(preloaded.at({"open-directory", "exact", "timezone", "descriptor"}),
              "errno " + std::to_string(ENOTDIR));
    EXPECT_EQ(preloaded.at({"open-path", "exact", "timezone", "descriptor"}),
              "read errno " + std::to_string(EBADF));
}

} // namespace
