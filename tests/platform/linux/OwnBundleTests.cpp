/*
 * Checks that a program can tell the identifier of the bundle its executable lies in. The answer
 * belongs to the process that asks, so the test starts a separate reporter program through fork,
 * exec and a pipe: first where it stands, then as a copy inside a bundle built in a temporary
 * folder.
 */
#include "desktop/OwnBundle.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::BundleBuilder;
using testing::TemporaryFolder;

constexpr const char* kOwnIdentifier = "com.meridel.Meridel";

// Runs a program and returns what it printed; one that has not ended in 10 s is killed.
std::string outputOf(const fs::path& program) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The output is read only after this wait, so it has to fit in the pipe's buffer; an
    // identifier does.
    if (!testing::waitForExit(child, std::chrono::seconds(10))) {
        ADD_FAILURE() << program << " did not end";
        ::kill(child, SIGKILL);
    }
    std::string output;
    char buffer[256];
    ssize_t count;
    // End of file comes only once every write end is closed, which is why the parent closed its
    // own above.
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program;
    return output;
}

TEST(OwnBundle, TheRunningProgramKnowsTheBundleItLivesIn) {
    // These tests run outside a bundle.
    EXPECT_EQ(ownBundleIdentifier(), std::nullopt);
    TemporaryFolder folder;
    const fs::path reporter = MERIDEL_REPORT_OWN_BUNDLE;
    EXPECT_EQ(outputOf(reporter), "");

    const auto bundle = BundleBuilder(folder / "Meridel.app")
                            .identifier(kOwnIdentifier)
                            .executableName("Meridel")
                            .executableFile(false)
                            .build();
    // copy_file without options refuses to replace a file, so this name must still be free.
    fs::copy_file(reporter, bundle / "Contents/MacOS/Meridel");
    EXPECT_EQ(outputOf(bundle / "Contents/MacOS/Meridel"), kOwnIdentifier);
}

} // namespace
} // namespace meridel::linux_platform
