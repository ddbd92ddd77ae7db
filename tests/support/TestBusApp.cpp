// A program on the session bus, standing in for a GTK application with a Quit command: a
// GApplication of the ID it is given whose "quit" action ends it (--on-quit=quit) or is refused
// (--on-quit=refuse, as a program still asking the user). It writes what happens to it into a
// report file, one word a line ("running", "quit", "terminated").

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gio/gio.h>

#include "ReportFile.h"

using namespace meridel::testing;

namespace {

bool quits = true;

void onQuit(GSimpleAction*, GVariant*, gpointer application) {
    report::note("quit");
    if (!quits)
        return;
    g_application_release(G_APPLICATION(application));
    g_application_quit(G_APPLICATION(application));
}

void onActivate(GApplication* application, gpointer) {
    static bool held = false;
    if (!held) {
        g_application_hold(application);
        held = true;
        report::note("running");
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string id = "org.example.Test";
    std::string reportPath;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument.starts_with("--id="))
            id = argument.substr(5);
        else if (argument.starts_with("--report="))
            reportPath = argument.substr(9);
        else if (argument == "--on-quit=refuse")
            quits = false;
    }
    report::file() = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (report::file() < 0)
        return 2;
    std::signal(SIGTERM, report::noteTerminated);
    GApplication* application = g_application_new(id.c_str(), static_cast<GApplicationFlags>(0));
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(onQuit), application);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), nullptr);
    char* arguments[] = {argv[0], nullptr};
    const int status = g_application_run(application, 1, arguments);
    g_object_unref(quit);
    g_object_unref(application);
    return status;
}
