#include "entries/ProgramCatalog.h"

#include <gtest/gtest.h>

namespace meridel::linux_platform {
namespace {

// One table answers every question about a kind of program, so the questions agree: a shell is
// a script's interpreter and a launcher wherever it is asked, an interpreter is a launcher (its
// script may be one) and a shared runtime, and a wrapper or an intermediary is no runtime.
TEST(ProgramCatalog, OneKindAnswersEveryQuestion) {
    const struct {
        const char* program;
        bool launcher;
        bool runtime;
        bool script;
        bool intermediary;
        bool wrapper;
    } cases[] = {
        {"/bin/sh", true, false, true, false, false},
        {"/usr/bin/ksh", true, false, true, false, false},
        {"/usr/bin/zsh", true, false, true, false, false},
        {"/usr/bin/perl", true, true, true, false, false},
        {"/usr/bin/python3.11", true, true, true, false, false},
        {"/usr/bin/node", true, true, true, false, false},
        {"/usr/bin/gjs", true, true, true, false, false},
        {"/usr/bin/java", false, true, false, false, false},
        {"/usr/lib/electron25/electron25", false, true, false, false, false},
        {"/usr/bin/env", true, false, false, false, true},
        {"/usr/bin/nohup", true, false, false, false, true},
        {"/usr/bin/xdg-open", true, false, false, true, false},
        {"/usr/libexec/xdg-desktop-portal", true, false, false, true, false},
        {"/usr/bin/flatpak", true, false, false, false, false},
        {"/usr/bin/x-terminal-emulator", true, false, false, false, false},
        // Names that only begin like a family's are not of it.
        {"/usr/bin/python3-config", false, false, false, false, false},
        {"/usr/bin/electronic", false, false, false, false, false},
        {"/usr/bin/mousepad", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path program(c.program);
        const auto kind = programKind(program);
        EXPECT_EQ(isSharedLauncher(program), c.launcher) << c.program;
        EXPECT_EQ(isSharedRuntime(program), c.runtime) << c.program;
        EXPECT_EQ(isScriptInterpreter(program.filename().native()), c.script) << c.program;
        EXPECT_EQ(kind.is(ProgramRole::launchIntermediary), c.intermediary) << c.program;
        EXPECT_EQ(kind.is(ProgramRole::transparentWrapper), c.wrapper) << c.program;
        EXPECT_EQ(kind.wrapper != nullptr, c.wrapper) << c.program;
    }
}

} // namespace
} // namespace meridel::linux_platform
