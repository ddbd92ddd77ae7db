/*
 * Finds the top-level windows of given processes on an X display and asks them to close. The
 * constructor connects and looks up the needed atoms, and keeps the connection only when all of
 * that worked; otherwise the object stays unconnected, finds nothing and closes nothing. Windows
 * come from the window manager's list or, when that is empty, from the window tree. Closing goes
 * through the window manager if it offers this, else to each window's own client.
 */
#include "desktop/X11Windows.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace meridel::linux_platform {

namespace {

// Each value is an index into both the name table and a connection's atoms, so a new entry goes
// before atomCount and its name to the same place in the table.
enum Atom : std::size_t {
    netWmPid,
    netClientList,
    netSupported,
    netCloseWindow,
    wmProtocols,
    wmDeleteWindow,
    wmClientMachine,
    atomCount
};
constexpr std::array<const char*, atomCount> kAtomNames = {
    "_NET_WM_PID",  "_NET_CLIENT_LIST", "_NET_SUPPORTED",   "_NET_CLOSE_WINDOW",
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_CLIENT_MACHINE"};

// XCB hands over replies allocated with malloc, which the caller must free. A holder must not be
// copied, since both copies would free the same reply.
template <typename Reply>
struct Freed {
    Reply* reply = nullptr;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

// One display connection with its root window and atoms. The destructor disconnects, also when the
// constructor gives up halfway.
struct X11Windows::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    std::array<xcb_atom_t, atomCount> atoms{};

    ~Connection() {
        if (xcb)
            xcb_disconnect(xcb);
    }

    // The 32-bit values of a window's property, at most `most`.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, Atom property,
                                         std::uint32_t most = 4096) const {
        // With no place given for an error, a failed request, such as one for a window already
        // gone, shows only as a null reply. The length asked for counts 32-bit units.
        Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            xcb,
            xcb_get_property(xcb, 0, window, atoms[property], XCB_GET_PROPERTY_TYPE_ANY, 0, most),
            nullptr)};
        // A property the window does not have comes back with format 0 and so gives an empty list.
        if (!reply || reply->format != 32)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
        // The length is in bytes: 12 bytes make 3 values.
        const int count = xcb_get_property_value_length(reply.reply) / 4;
        return {values, values + count};
    }

    // Reads at most 256 units of four bytes, 1024 bytes in all. None means that there is no such
    // text property, unlike an empty text.
    std::optional<std::string> text(xcb_window_t window, Atom property) const {
        Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            xcb,
            xcb_get_property(xcb, 0, window, atoms[property], XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr)};
        if (!reply || reply->format != 8)
            return std::nullopt;
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply.reply));
        std::string made(value,
                         static_cast<std::size_t>(xcb_get_property_value_length(reply.reply)));
        // A stored terminator would make the text differ from a plain string with the same
        // letters.
        while (!made.empty() && made.back() == '\0')
            made.pop_back();
        return made;
    }

    std::vector<xcb_window_t> children(xcb_window_t window) const {
        Freed<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr)};
        if (!tree)
            return {};
        const xcb_window_t* first = xcb_query_tree_children(tree.reply);
        return {first, first + xcb_query_tree_children_length(tree.reply)};
    }

    bool isMapped(xcb_window_t window) const {
        Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr)};
        // Viewable means that the window and all its ancestors are mapped; a mapped window inside
        // an unmapped one does not count.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // `to` is where the event is delivered and `about` the window it speaks of; they differ when
    // the root window receives a request about a client. An empty mask delivers it to the client
    // that created `to`.
    void send(xcb_window_t to, xcb_window_t about, xcb_atom_t type, std::uint32_t first,
              std::uint32_t second, std::uint32_t mask) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = about;
        event.type = type;
        event.data.data32[0] = first;
        event.data.data32[1] = second;
        xcb_send_event(xcb, 0, to, mask, reinterpret_cast<const char*>(&event));
    }
};

X11Windows::X11Windows(const std::string& display) {
    if (display.empty())
        return;
    auto made = std::make_unique<Connection>();
    int screenNumber = 0;
    made->xcb = xcb_connect(display.c_str(), &screenNumber);
    // A failed connection is still an object, not null, so its error state has to be asked for.
    if (!made->xcb || xcb_connection_has_error(made->xcb))
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(made->xcb));
    // The display's text may name a screen, as in ":0.1"; the iterator is stepped on to that one.
    for (int at = 0; at < screenNumber && screens.rem; ++at)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    made->root = screens.data->root;
    // All requests are sent before the first reply is awaited, so the atoms cost about one round
    // trip instead of one each.
    std::array<xcb_intern_atom_cookie_t, atomCount> cookies{};
    for (std::size_t at = 0; at < atomCount; ++at)
        cookies[at] = xcb_intern_atom(
            made->xcb, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[at])), kAtomNames[at]);
    for (std::size_t at = 0; at < atomCount; ++at) {
        Freed<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(made->xcb, cookies[at], nullptr)};
        if (!reply)
            return;
        made->atoms[at] = reply->atom;
    }
    // Reached only with every atom known, so the other methods need not check atoms one by one.
    connection_ = std::move(made);
}

X11Windows::~X11Windows() = default;

bool X11Windows::connected() const {
    // A connection can break at any time after it was made, so its state is asked for anew at each
    // call.
    return connection_ && !xcb_connection_has_error(connection_->xcb);
}

std::vector<std::uint32_t> X11Windows::windowsOf(const std::set<pid_t>& pids) {
    std::vector<std::uint32_t> found;
    if (!connected() || pids.empty())
        return found;
    const Connection& x = *connection_;
    // The last byte stays zero, so that a name cut short is still terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // A pid means something only on its own machine: a remote client may carry the same number, so
    // a different host name rules the window out. A window that names no machine counts as local.
    const auto isOurs = [&](xcb_window_t window) {
        const auto pid = x.cardinals(window, netWmPid, 1);
        if (pid.empty() || !pids.count(static_cast<pid_t>(pid.front())))
            return false;
        const auto machine = x.text(window, wmClientMachine);
        return !machine || machine->empty() || *machine == host;
    };
    // The window manager's list of the windows it manages.
    const auto managed = x.cardinals(x.root, netClientList);
    // A list with entries settles the answer, even if none of them belongs to the processes; the
    // window tree is not searched then.
    if (!managed.empty()) {
        for (const auto window : managed)
            if (isOurs(window))
                found.push_back(window);
        return found;
    }
    // No window manager: the mapped top-level windows, and the clients inside frames of one
    // that keeps no list.
    for (const auto top : x.children(x.root)) {
        if (!x.isMapped(top))
            continue;
        // A top-level window that matches is taken itself and its children are not looked at, so
        // it is not reported again through them.
        if (isOurs(top)) {
            found.push_back(top);
            continue;
        }
        for (const auto inner : x.children(top))
            if (x.isMapped(inner) && isOurs(inner))
                found.push_back(inner);
    }
    return found;
}

// Returns how many windows were asked, not how many closed: a program may ignore the request or
// ask its user first.
int X11Windows::close(const std::vector<std::uint32_t>& windows) {
    if (!connected() || windows.empty())
        return 0;
    const Connection& x = *connection_;
    const auto supported = x.cardinals(x.root, netSupported);
    const bool managerCloses =
        std::find(supported.begin(), supported.end(), x.atoms[netCloseWindow]) != supported.end();
    int asked = 0;
    for (const auto window : windows) {
        // The root window with the substructure masks is where a window manager listens for such
        // requests.
        if (managerCloses) {
            // As a pager asks (source 2): the window manager closes it as its own button would.
            x.send(x.root, window, x.atoms[netCloseWindow], XCB_CURRENT_TIME, 2,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
            ++asked;
            continue;
        }
        const auto protocols = x.cardinals(window, wmProtocols);
        // Without a manager's help, a window that does not list WM_DELETE_WINDOW is skipped and
        // not counted; nothing is closed by force.
        if (std::find(protocols.begin(), protocols.end(), x.atoms[wmDeleteWindow]) ==
            protocols.end())
            continue;
        x.send(window, window, x.atoms[wmProtocols], x.atoms[wmDeleteWindow], XCB_CURRENT_TIME,
               XCB_EVENT_MASK_NO_EVENT);
        ++asked;
    }
    // XCB buffers what it sends; without the flush the requests could wait here until some later
    // call.
    xcb_flush(x.xcb);
    return asked;
}

} // namespace meridel::linux_platform
