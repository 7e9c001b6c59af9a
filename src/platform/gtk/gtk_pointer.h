// The pointer as the window layer needs it: whether its primary button is
// down now (asked of the X server, not taken from an event that may be
// stale), and where it is on the screen.
#pragma once

#include <gtk/gtk.h>

namespace marlo::gtk {

struct PointerState {
    bool present = false;  // the display has a pointer
    bool primaryDown = false;
    int rootX = 0;
    int rootY = 0;
};

// The default seat's pointer on `display`.
PointerState pointerState(GdkDisplay* display);

// The same for one device (the one an event came from).
bool primaryButtonDown(GdkDevice* device);

}  // namespace marlo::gtk
