// WebView2.h includes <EventToken.h>; Debian's mingw-w64 ships the header as
// eventtoken.h, and its file system tells the two names apart.
#pragma once
#include <eventtoken.h>
