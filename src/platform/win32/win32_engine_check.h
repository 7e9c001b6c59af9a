// Whether the web engine's runtime is installed for this user.
#pragma once

#include <windows.h>

#include "runtime/error.h"

namespace marlo::win32 {

// Loop thread. Confirms that a WebView2 runtime is available; when none is,
// tells the user (owned by `owner`) and, once that is dismissed, fails with
// the runtime-not-found error.
Result<void> requireWebViewRuntime(HWND owner);

}  // namespace marlo::win32
