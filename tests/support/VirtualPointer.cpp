// meridel-wayland-click X Y [left|right]: clicks at a point of a wlroots compositor's output
// (in its layout's pixels) through a virtual pointer, for the desktop tests of a headless
// session, which has no pointer of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <wayland-client.h>

#include "virtual-pointer-client.h"

namespace {

// Filled by the callbacks below while main() makes its roundtrips; a null or zero field means the
// compositor has not announced that part.
struct State {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    wl_output* output = nullptr;
    int width = 0;
    int height = 0;
};

// An output may list several modes; only the current one gives the size that X and Y are measured
// against.
void mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* state = static_cast<State*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        state->width = width;
        state->height = height;
    }
}
void geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
              const char*, int32_t) {}
void done(void*, wl_output*) {}
void scale(void*, wl_output*, int32_t) {}
// The entries follow the protocol's event order. The last two, name and description, exist only
// from version 4 on, and the output is bound at version 2, so they can stay null.
const wl_output_listener outputListener = {geometry, mode, done, scale, nullptr, nullptr};

// Runs once for each global the compositor announces. The first seat and the first output are
// kept, so with several outputs the size comes from the first one announced.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* state = static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && !state->output) {
        state->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(state->output, &outputListener, state);
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// Milliseconds, as Wayland input events carry them: 5 s and 250000000 ns give 5250. The cast lets
// the value wrap at 32 bits.
uint32_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<uint32_t>(time.tv_sec * 1000 + time.tv_nsec / 1000000);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s X Y [left|right]\n", argv[0]);
        return 2;
    }
    const auto x = static_cast<uint32_t>(std::atoi(argv[1]));
    const auto y = static_cast<uint32_t>(std::atoi(argv[2]));
    // Linux's button codes (BTN_LEFT, BTN_RIGHT).
    const uint32_t button = argc > 3 && std::strcmp(argv[3], "right") == 0 ? 0x111 : 0x110;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    State state;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &state);
    // The first roundtrip delivers the globals, which global() binds; the second brings the events
    // of the output just bound, its mode among them. With one alone, the width could still be 0
    // below.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!state.manager || state.width <= 0) {
        std::fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(state.manager, state.seat);
    // The new device is announced to clients before it moves.
    wl_display_roundtrip(display);
    usleep(200000);
    // The position is sent as a fraction of the extent: x 640 with a width of 1280 lands halfway
    // across.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y,
                                            static_cast<uint32_t>(state.width),
                                            static_cast<uint32_t>(state.height));
    // A frame closes a group of pointer events that belong together, so each step below ends with
    // its own.
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    usleep(100000);
    // State 1 presses and 0 releases. The press waits until the motion has been processed, so that
    // it lands on what lies under the new position.
    zwlr_virtual_pointer_v1_button(pointer, now(), button, 1);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    usleep(50000);
    // Sent 50 ms after the press, with the same button code, so that the two arrive as a separate
    // press and release.
    zwlr_virtual_pointer_v1_button(pointer, now(), button, 0);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    // Held a moment, so that what the click opens is not closed by the device going away.
    usleep(300000);
    wl_display_disconnect(display);
    return 0;
}
