// The pointer's state, asked of the X server.
#include "platform/gtk/gtk_pointer.h"

namespace marlo::gtk {

// The mask covers all buttons, so another button held alone gives false.
bool primaryButtonDown(GdkDevice* device) {
    if (device == nullptr) return false;
    GdkModifierType buttons{};
    gdk_device_get_state(device, gdk_get_default_root_window(), nullptr, &buttons);
    return (buttons & GDK_BUTTON1_MASK) != 0;
}

PointerState pointerState(GdkDisplay* display) {
    PointerState state;
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a display, seat or pointer the defaults are returned; 0, 0 is also a real position,
    // so callers must look at present first.
    if (pointer == nullptr) return state;
    state.present = true;
    gdk_device_get_position(pointer, nullptr, &state.rootX, &state.rootY);
    state.primaryDown = primaryButtonDown(pointer);
    return state;
}

}  // namespace marlo::gtk
