// Opens the bundle named by the first argument the way Meridel does, prints the new process id
// and exits at once: tests check that the program outlives its launcher.
#include <cstdio>

#include "EventLoop.h"
#include "LinuxWorkspace.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    meridel::testing::EventLoop loop;
    meridel::linux_platform::LinuxWorkspace workspace(loop);
    int pid = 0;
    bool done = false;
    workspace.openApplication(argv[1], {},
                              [&](meridel::RunningApplicationPointer application, auto error) {
                                  if (application && !error)
                                      pid = application->processIdentifier();
                                  done = true;
                              });
    loop.runUntil([&] { return done; }, std::chrono::seconds(10));
    std::printf("%d\n", pid);
    return pid > 0 ? 0 : 1;
}
