# The WebView2 SDK the Windows web engine is built with: its version, recorded
# here and nowhere else, and where ./dev restores the package (the NuGet
# client's cache inside the Windows build folder). ./dev reads the version
# from the line below.
set(MARLO_WEBVIEW2_VERSION "1.0.2903.40")
set(MARLO_WEBVIEW2_PACKAGES "${CMAKE_BINARY_DIR}/nuget" CACHE PATH
  "Folder the NuGet client restored Microsoft.Web.WebView2 into")

set(MARLO_WEBVIEW2_ROOT "${MARLO_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${MARLO_WEBVIEW2_VERSION}")
# The x64 loader, shipped beside the executable and loaded at run time.
set(MARLO_WEBVIEW2_LOADER_DLL "${MARLO_WEBVIEW2_ROOT}/runtimes/win-x64/native/WebView2Loader.dll")

# The SDK's C and C++ headers, with the forwarding header for <EventToken.h>.
# A package that was not restored fails the build at the first include.
add_library(marlo_webview2_sdk INTERFACE)
target_include_directories(marlo_webview2_sdk SYSTEM INTERFACE
  "${MARLO_WEBVIEW2_ROOT}/build/native/include"
  "${PROJECT_SOURCE_DIR}/src/platform/win32/webview2_sdk")

# Copies the SDK's loader beside `target`'s executable after each build.
function(marlo_ship_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${MARLO_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
