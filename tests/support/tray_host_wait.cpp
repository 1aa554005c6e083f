// Waits until the X server of $DISPLAY has a system tray host: the _NET_SYSTEM_TRAY_S<screen>
// selection owned. Told by the X server (the host's MANAGER message on the root window), not by
// asking again and again. Usage: tray_host_wait <seconds>; 0 once there is a host, 1 when none
// came within the time, 2 when there is no X server.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

xcb_window_t Owner(xcb_connection_t* AX, xcb_atom_t ASelection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(AX, xcb_get_selection_owner(AX, ASelection), nullptr);
  const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  return owner;
}

}  // namespace

int main(int argc, char** argv) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 60);
  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "tray_host_wait: cannot connect to the X server\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  // A host that takes the selection announces it to the root window's structure listeners;
  // listening starts before the first look, so none slips between.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  for (;;) {
    const xcb_window_t owner = Owner(x, selection);
    if (owner != XCB_WINDOW_NONE) {
      std::printf("%s owned by window 0x%x\n", name.c_str(), owner);
      return 0;
    }
    // Any event on the root window is a reason to look again.
    bool heard = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      std::free(event);
      heard = true;
    }
    if (heard) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 || xcb_connection_has_error(x)) break;
  }
  std::fprintf(stderr, "tray_host_wait: nobody owns %s\n", name.c_str());
  return 1;
}
