// Placeholder until the runtime check lands: reports the runtime present, so
// that the window factory goes on to its own answer.
#include "platform/win32/win32_engine_check.h"

namespace marlo::win32 {

Result<void> requireWebViewRuntime(HWND) { return {}; }

}  // namespace marlo::win32
