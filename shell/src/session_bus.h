#pragma once
// The D-Bus session bus, looked up once for the whole process tree.

namespace shell {

// Where the environment names no session bus, GLib looks for one anew at every lookup, and on
// X11 that means running `dbus-launch --autolaunch` and waiting for it. WebKit's web process
// makes such a lookup on its main thread for every media session it opens, so each audio or
// video element that the page set up held the page (and every bridge answer) for tens of
// milliseconds while the boot screen showed. Called before GTK and WebKit start, this looks the
// bus up once and names it in the environment that their processes inherit. An environment that
// already names a bus, even an empty one, is left as it is, and so is one where none is found.
void pin_session_bus_address();

}  // namespace shell
