// A program with one X window, standing in for an application that saves when its window is
// closed: it writes what happens to it into a report file, one word a line ("shown", "closed",
// "terminated"). What a close request does to it: --on-close=quit (the program ends, status 0),
// hide (the window goes, the program stays, as one that lives in the tray), ignore (a program
// that refuses, or is still asking the user).

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

#include "ReportFile.h"

using namespace meridel::testing;

namespace {

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t made = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return made;
}

} // namespace

int main(int argc, char** argv) {
    std::string reportPath;
    std::string onClose = "quit";
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument.starts_with("--report="))
            reportPath = argument.substr(9);
        else if (argument.starts_with("--on-close="))
            onClose = argument.substr(11);
    }
    report::file() = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (report::file() < 0)
        return 2;
    std::signal(SIGTERM, report::noteTerminated);

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return 3;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t protocols = atom(x, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(x, "WM_DELETE_WINDOW");
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(std::strlen(host)), host);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 8,
                        "Document");
    xcb_map_window(x, window);
    xcb_flush(x);
    // Shown once the server has it all.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    report::note("shown");

    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                report::note("closed");
                if (onClose == "quit") {
                    std::free(event);
                    xcb_disconnect(x);
                    return 0;
                }
                if (onClose == "hide") {
                    xcb_unmap_window(x, window);
                    xcb_flush(x);
                }
            }
        }
        std::free(event);
    }
    return 0;
}
