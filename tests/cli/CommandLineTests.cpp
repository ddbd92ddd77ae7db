// The command line's words and output, apart from the bus.
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

#include "BuiltInCatalogue.h"
#include "CommandLine.h"
#include "CommandTexts.h"
#include "TemporaryFolder.h"
#include "base/LanguageChoice.h"

namespace meridel::cli {
namespace {

namespace fs = std::filesystem;
using Kind = Command::Kind;

TEST(CommandLine, ParsesEveryCommandAndRefusesWhatItDoesNotKnow) {
    const auto command = [](Kind kind, auto change) {
        Command made;
        made.kind = kind;
        change(made);
        return made;
    };
    const auto same = [](Command&) {};
    const struct {
        std::vector<std::string> words;
        std::optional<Command> command;
        std::string error;
    } cases[] = {
        {{}, command(Kind::openWindow, same), ""},
        {{"open"}, command(Kind::openWindow, same), ""},
        {{"help"}, command(Kind::help, same), ""},
        {{"--help"}, command(Kind::help, same), ""},
        {{"list"}, command(Kind::list, same), ""},
        {{"list", "--no-start", "--json"},
         command(Kind::list, [](Command& c) { c.json = c.noStart = true; }),
         ""},
        {{"list", "--identifiers"},
         command(Kind::list, [](Command& c) { c.identifiers = true; }),
         ""},
        {{"launch", "Firefox ESR"},
         command(Kind::launch, [](Command& c) { c.application = "Firefox ESR"; }),
         ""},
        {{"launch", "clock", "--new-window", "a.ics", "--json"},
         command(Kind::launch,
                 [](Command& c) {
                     c.application = "clock";
                     c.arguments = {"--new-window", "a.ics", "--json"};
                 }),
         ""},
        {{"launch", "--", "-odd-", "--", "--"},
         command(Kind::launch,
                 [](Command& c) {
                     c.application = "-odd-";
                     c.arguments = {"--"};
                 }),
         ""},
        {{"takeover"}, command(Kind::takeover, same), ""},
        {{"takeover", "off"},
         command(Kind::takeover, [](Command& c) { c.takeover = Command::Switch::off; }),
         ""},
        {{"takeover", "toggle"},
         command(Kind::takeover, [](Command& c) { c.takeover = Command::Switch::toggle; }),
         ""},
        {{"--autostart"},
         command(Kind::program, [](Command& c) { c.arguments = {"--autostart"}; }),
         ""},
        {{"launch"}, std::nullopt, "launch 需要一个应用：名称、标识、ID或位置。"},
        {{"list", "--yaml"}, std::nullopt, "未知的选项“--yaml”。"},
        {{"open", "now"}, std::nullopt, "未知的命令“now”。"},
        {{"takeover", "maybe"}, std::nullopt, "takeover 只接受 on、off 或 toggle，而不是“maybe”。"},
        {{"takeover", "on", "off"},
         std::nullopt,
         "takeover 只接受 on、off 或 toggle，而不是“off”。"},
        // What a routed desktop entry runs, with and without an action and files.
        {{"start", "org.example.Editor", "--"},
         command(Kind::start, [](Command& c) { c.application = "org.example.Editor"; }),
         ""},
        {{"start", "ID", "--action", "new-window", "--", "/a b.txt", "--action"},
         command(Kind::start,
                 [](Command& c) {
                     c.application = "ID";
                     c.action = "new-window";
                     c.arguments = {"/a b.txt", "--action"};
                 }),
         ""},
        {{"start", "ID", "--bus-service", "org.example.Clocks", "--"},
         command(Kind::start,
                 [](Command& c) {
                     c.application = "ID";
                     c.busService = "org.example.Clocks";
                 }),
         ""},
        {{"start", "ID", "--bus-service"}, std::nullopt, "--bus-service 需要应用的会话总线名称。"},
        {{"start", "ID", "--autostart", "--"},
         command(Kind::start,
                 [](Command& c) {
                     c.application = "ID";
                     c.autostart = true;
                 }),
         ""},
        {{"start", "ID", "--", "--", "file:///x"},
         command(Kind::start,
                 [](Command& c) {
                     c.application = "ID";
                     c.arguments = {"--", "file:///x"};
                 }),
         ""},
        {{"start"}, std::nullopt, "start 需要一个应用：名称、标识、ID或位置。"},
        {{"start", "--", "a.txt"}, std::nullopt, "start 需要一个应用：名称、标识、ID或位置。"},
        {{"start", "ID", "--action"}, std::nullopt, "--action 需要启动项中一个操作的名称。"},
        {{"routes"}, command(Kind::routes, same), ""},
        {{"routes", "--remove"},
         command(Kind::routes, [](Command& c) { c.removeRoutes = true; }),
         ""},
        {{"routes", "--all"}, std::nullopt, "未知的选项“--all”。"},
        {{"begin"}, std::nullopt, "未知的命令“begin”。"},
        {{"-x"}, std::nullopt, "未知的选项“-x”。"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& word : c.words)
            joined += word + " ";
        SCOPED_TRACE(joined);
        const auto parsed = parseCommand(c.words);
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The two records take opposite branches: one has processes and no message, the other a message
// and no processes. Each call returns a new vector, so a test may alter its own.
std::vector<ListedApplication> sample() {
    return {{"11111111-1111-4111-8111-111111111111",
             "Firefox ESR",
             "firefox-esr",
             "/usr/share/applications/firefox-esr.desktop",
             "Asia/Tokyo",
             "runningManaged",
             "已传入时区配置",
             std::nullopt,
             {1200, 1288}},
            {"22222222-2222-4222-8222-222222222222",
             "钉钉",
             "com.alibaba.DingTalkMac",
             "/home/u/Applications/DingTalk.app",
             "Asia/Shanghai",
             "failed",
             "操作失败",
             "钉钉 启动后随即退出（退出状态 3）。",
             {}}};
}

TEST(CommandLine, TheTableLinesUpWideCharactersAndShowsAFailuresText) {
    // Padding counts terminal columns, not bytes or characters. The widest name, "Firefox ESR",
    // takes 11, so with the gap of two the next column starts after 13; "钉钉" takes 4 and gets 9
    // spaces. An empty process list becomes "-", and a message follows on an indented line of its
    // own.
    EXPECT_EQ(formatTable(sample()),
              "名称         标识                     时区           状态            进程\n"
              "Firefox ESR  firefox-esr              Asia/Tokyo     已传入时区配置  1200 1288\n"
              "钉钉         com.alibaba.DingTalkMac  Asia/Shanghai  操作失败        -\n"
              "  钉钉 启动后随即退出（退出状态 3）。\n");
    // With no applications a sentence stands in for the whole table, heading included.
    EXPECT_EQ(formatTable({}), "尚未添加应用。\n");
    // Ten bytes make four characters: "A" and "é" take one column each, "钉" and the emoji two
    // each, 6 in all.
    EXPECT_EQ(displayWidth("Aé钉\xF0\x9F\x98\x80"), 6u);
    EXPECT_EQ(displayWidth("\xE9\x92"), 1u); // cut short: one column, no read past the end
}

// Control characters and bytes that are not UTF-8 never reach the terminal as they are.
TEST(CommandLine, ShowsControlCharactersAndStrayBytesEscaped) {
    // Controls with a short C-style escape use it; others, and bytes that do not decode, become \x
    // with two uppercase digits per byte. U+009B is valid UTF-8 yet still a control, so both its
    // bytes are escaped. The NUL row gives its length because a plain literal would end at the
    // NUL.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Firefox ESR", "Firefox ESR"},
        {"钉钉 Aé\xF0\x9F\x98\x80", "钉钉 Aé\xF0\x9F\x98\x80"},
        {"\x1B]0;owned\aClock", "\\e]0;owned\\aClock"},
        {"Clock\rNotes", "Clock\\rNotes"},
        {"a\nb\tc\vd\fe\bf", "a\\nb\\tc\\vd\\fe\\bf"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        {"\u009B2J", "\\xC2\\x9B2J"}, // U+009B, the one-byte CSI
        {"\xC2\xA0", "\xC2\xA0"},     // U+00A0 is no control
        {"bad\xFFname", "bad\\xFFname"},
        {"\xE9\x92", "\\xE9\\x92"},          // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},          // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"C:\\x41", "C:\\\\x41"},            // a backslash stays unmistakable
    };
    for (const auto& c : cases) {
        // The label is the escaped form, so the trace itself holds no raw control bytes.
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(printable(c.text), c.shown);
    }
}

TEST(CommandLine, ANameCannotForgeARowOrReachTheTerminal) {
    auto applications = sample();
    applications[0].name = "Evil\x1B]0;title\x07\rFake\n钉钉";
    applications[0].identifier = "evil\nfake";
    // The message is printed outside the columns, so it needs escaping just as the cells do.
    applications[1].message = "失败\x1B[2J";
    // Widths must be measured after escaping. The escaped name takes 28 columns, 8 of them from
    // \e, \a, \r and \n, so the second column starts after 30; measuring the raw name would
    // misalign the other rows.
    const std::string table = formatTable(applications);
    EXPECT_EQ(
        table,
        "名称                          标识                     时区           状态            "
        "进程\n"
        "Evil\\e]0;title\\a\\rFake\\n钉钉  evil\\nfake               Asia/Tokyo     "
        "已传入时区配置  1200 1288\n"
        "钉钉                          com.alibaba.DingTalkMac  Asia/Shanghai  操作失败        -\n"
        "  失败\\e[2J\n");
    // This output has one identifier per line, so an unescaped line break would make two
    // applications look like three.
    EXPECT_EQ(formatIdentifiers(applications), "evil\\nfake\ncom.alibaba.DingTalkMac\n");
}

TEST(CommandLine, TheJsonIsTheDocumentedShapeAndReadsBack) {
    const auto text = formatJson(sample(), false);
    // ordered_json keeps the keys in the order they were written; plain json would sort them and
    // the order check below would mean nothing.
    const auto document = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["takeoverEnabled"], false);
    // Stops the test here if the size is wrong, because indexing a const document past its end is
    // undefined.
    ASSERT_EQ(document["applications"].size(), 2u);
    const auto& first = document["applications"][0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "identifier", "location", "zone",
                                              "state", "stateText", "message", "processes"}));
    EXPECT_EQ(first["processes"], nlohmann::ordered_json({1200, 1288}));
    // A missing message is written as null rather than left out, so the set of keys stays the same
    // for both records.
    EXPECT_TRUE(first["message"].is_null());
    EXPECT_EQ(document["applications"][1]["message"], "钉钉 启动后随即退出（退出状态 3）。");
    // A name that is not UTF-8 is replaced, never fatal.
    auto broken = sample();
    broken[0].name = "bad\xFF";
    // The library's default dump throws on invalid UTF-8. The stray byte must come out as U+FFFD,
    // whose bytes are EF BF BD.
    EXPECT_NE(formatJson(broken, true).find("bad\xEF\xBF\xBD"), std::string::npos);
}

TEST(CommandLine, ArgumentsNamingFilesHereBecomeAbsolute) {
    testing::TemporaryFolder folder;
    folder.write("notes.txt", "");
    fs::create_directories(folder / "sub dir");
    // Relative names are resolved against the folder given, and "./notes.txt" is normalized to the
    // same path as "notes.txt". Names that do not exist, options and web addresses stay as typed.
    // The empty argument also stays empty, although joined to the folder it would name the folder
    // itself.
    const auto passed = launchArguments({"notes.txt", "sub dir", "./notes.txt", "missing.txt",
                                         "--profile", "https://example.org/x", "/etc/hostname", ""},
                                        folder.path());
    EXPECT_EQ(passed.error, "");
    EXPECT_EQ(passed.arguments, (std::vector<std::string>{
                                    (folder / "notes.txt").string(), (folder / "sub dir").string(),
                                    (folder / "notes.txt").string(), "missing.txt", "--profile",
                                    "https://example.org/x", "/etc/hostname", ""}));
}

// File names are bytes, bus texts UTF-8: a name that is not UTF-8 goes as its file's address, and
// any other such argument is refused as a usage error, never sent.
TEST(CommandLine, ArgumentsThatAreNotUtf8GoAsFileAddressesOrAreRefused) {
    testing::TemporaryFolder folder;
    folder.write("bad\xFFname", "");
    fs::create_directories(folder / "odd\xFE dir");
    folder.write("odd\xFE dir/notes.txt", "");
    // The expected addresses are built with fileUri too, so these rows do not prove its encoding;
    // the fixed address after the loop does.
    const std::string base = fileUri(folder.path());
    // The resolved path decides, not just the word: "notes.txt" is plain text, but inside a folder
    // whose name holds \xFE it must go as an address. One refused argument empties the whole
    // result, even when the others were acceptable.
    const struct {
        std::vector<std::string> arguments;
        fs::path here;
        std::vector<std::string> passed;
        std::string error;
    } cases[] = {
        {{"bad\xFFname", "--new-window"}, "", {base + "/bad%FFname", "--new-window"}, ""},
        {{"./bad\xFFname"}, "", {base + "/bad%FFname"}, ""},
        {{(folder / "bad\xFFname").string()}, "/", {base + "/bad%FFname"}, ""},
        {{"notes.txt"}, "odd\xFE dir", {base + "/odd%FE%20dir/notes.txt"}, ""},
        {{"odd\xFE dir"}, "", {base + "/odd%FE%20dir"}, ""},
        {{"notes.txt", "missing\xFF"},
         "",
         {},
         "参数“missing\\xFF”既不是有效的UTF-8文本，也不是现有的文件，无法交给应用。"},
        {{"--name=\xFF"},
         "",
         {},
         "参数“--name=\\xFF”既不是有效的UTF-8文本，也不是现有的文件，无法交给应用。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable(c.arguments.front()));
        // An empty here leaves the temporary folder, a relative one goes below it, and "/"
        // replaces it, which shows that an absolute argument does not depend on the folder.
        const auto passed = launchArguments(c.arguments, folder.path() / c.here);
        EXPECT_EQ(passed.arguments, c.passed);
        EXPECT_EQ(passed.error, c.error);
    }
    // Encoding works byte by byte and keeps the slashes: "钉" becomes %E9%92%89. The percent sign
    // itself becomes %25, or it would read as the start of an escape.
    EXPECT_EQ(fileUri("/home/u/a b/100%\xE9\x92\x89#?.txt"),
              "file:///home/u/a%20b/100%25%E9%92%89%23%3F.txt");
    // An application's name has no file address to fall back on, so the parser refuses it, showing
    // the bad byte escaped.
    EXPECT_EQ(parseCommand({"launch", "bad\xFFname"}).error,
              "“bad\\xFFname”不是有效的UTF-8文本，不能是应用的名称、标识、ID或位置。");
}

// The command's own texts in the language the locale asks for, from the table built from the
// catalogues; the texts as written for Chinese and C.
TEST(CommandLine, SpeaksTheLocalesLanguage) {
    // French, which gets English here, shows the fallback for other languages. With LANG set to
    // C.UTF-8, LANGUAGE is ignored and the texts stay as written, as they do with no variables at
    // all.
    const struct {
        std::map<std::string, std::string> variables;
        std::string unknown;
        std::string usageStart;
    } cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, "Unknown command “x”.", "Usage:\n"},
        {{{"LANG", "fr_FR.UTF-8"}}, "Unknown command “x”.", "Usage:\n"},
        {{{"LANG", "zh_CN.UTF-8"}}, "未知的命令“x”。", "用法：\n"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, "未知的命令“x”。", "用法：\n"},
        {{}, "未知的命令“x”。", "用法：\n"},
    };
    for (const auto& c : cases) {
        // The lookup reads the row's map instead of the process environment, so the result does
        // not depend on the machine running the test.
        const auto choice = chooseLanguage(
            [&](std::string_view name) -> std::optional<std::string> {
                const auto found = c.variables.find(std::string(name));
                return found == c.variables.end() ? std::nullopt : std::optional(found->second);
            },
            BuiltInCatalogue::languageNames());
        const BuiltInCatalogue catalogue(choice.catalogue);
        // The catalogue is handed over by address and lives only for this round of the loop.
        setMessageCatalogue(&catalogue);
        EXPECT_EQ(parseCommand({"x"}).error, c.unknown);
        // The same kUsage constant gives a different text in each round, so it has to be looked up
        // when used, not once at startup.
        EXPECT_TRUE(std::string(texts::kUsage.c_str()).starts_with(c.usageStart));
        // Must come before the catalogue is destroyed, or the pointer would dangle and later tests
        // would look texts up through it. The EXPECT checks above do not leave the loop on
        // failure, so this line is still reached.
        setMessageCatalogue(nullptr);
    }
    // A text the table does not hold stays as written.
    const BuiltInCatalogue english("en");
    // A miss gives a null pointer rather than the original text, so the caller can tell it from a
    // translation.
    EXPECT_EQ(english.find("CommandLine", "没有这句"), nullptr);
    EXPECT_EQ(english.find("Window", "好"), nullptr);
    // A language without a table can still be constructed; it simply finds nothing, even for a
    // sentence the program does print.
    EXPECT_EQ(BuiltInCatalogue("xx").find("CommandLine", "尚未添加应用。"), nullptr);
}

} // namespace
} // namespace meridel::cli
