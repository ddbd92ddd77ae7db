// Launches an action of a desktop entry the way desktops launch one (a dock's or a menu's
// right-click entry): the entry found by its desktop file ID, as the desktop finds it, and
// GIO's g_desktop_app_info_launch_action with a launch context.
//
//   meridel-launch-action [--wait] DESKTOP_FILE_ID ACTION
//
// It prints the file the ID resolved to ("entry: PATH") and the process GIO started
// ("started: PID"). Without --wait it exits 0 once GIO has started the command, as a desktop
// does; with --wait it also waits for that process (GIO hands it over to no one: this program
// takes in its orphans) and exits with its status ("exited: N"), so a caller learns whether the
// command the action ran succeeded. Exits 2 when the entry or the action is not there, 3 when
// GIO started nothing, 4 when the process was ended by a signal or did not end within 60 s.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

int launchedPid = 0;
bool failed = false;

void onLaunched(GAppLaunchContext*, GAppInfo*, GVariant* platformData, gpointer) {
    gint32 pid = 0;
    if (g_variant_lookup(platformData, "pid", "i", &pid))
        launchedPid = pid;
}

void onLaunchFailed(GAppLaunchContext*, const char*, gpointer) {
    failed = true;
}

} // namespace

int main(int argc, char** argv) {
    int at = 1;
    bool wait = false;
    if (at < argc && std::string(argv[at]) == "--wait") {
        wait = true;
        ++at;
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: %s [--wait] DESKTOP_FILE_ID ACTION\n", argv[0]);
        return 2;
    }
    const char* id = argv[at];
    const char* action = argv[at + 1];
    // GIO starts the command through an intermediate process that exits at once: the command's
    // process comes to this one, which can then wait for it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    GDesktopAppInfo* info = g_desktop_app_info_new(id);
    if (!info) {
        std::fprintf(stderr, "no desktop entry %s\n", id);
        return 2;
    }
    std::printf("entry: %s\n", g_desktop_app_info_get_filename(info));
    bool known = false;
    for (const gchar* const* name = g_desktop_app_info_list_actions(info); *name; ++name)
        known = known || std::strcmp(*name, action) == 0;
    if (!known) {
        std::fprintf(stderr, "%s has no action %s\n", id, action);
        g_object_unref(info);
        return 2;
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    g_signal_connect(context, "launched", G_CALLBACK(onLaunched), nullptr);
    g_signal_connect(context, "launch-failed", G_CALLBACK(onLaunchFailed), nullptr);
    g_desktop_app_info_launch_action(info, action, context);
    g_object_unref(context);
    g_object_unref(info);
    if (failed || launchedPid <= 0) {
        std::fprintf(stderr, "GIO started nothing for %s %s\n", id, action);
        return 3;
    }
    std::printf("started: %d\n", launchedPid);
    std::fflush(stdout);
    if (!wait)
        return 0;

    ::alarm(60); // a command that never ends ends this wait (SIGALRM's default: exit)
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(launchedPid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != launchedPid) {
        std::fprintf(stderr, "could not wait for %d: %s\n", launchedPid, std::strerror(errno));
        return 4;
    }
    if (!WIFEXITED(status)) {
        std::printf("signalled: %d\n", WTERMSIG(status));
        return 4;
    }
    std::printf("exited: %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}
