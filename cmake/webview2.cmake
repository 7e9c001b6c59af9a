# The WebView2 SDK and the Windows web engine built on it.
#
# The SDK's version is recorded here and nowhere else (./dev reads it from
# the line below to restore the package). ./dev restores the NuGet package
# Microsoft.Web.WebView2 into the Windows build folder's cache before the
# build is configured; a package that is not there fails the configuration.
set(MARLO_WEBVIEW2_VERSION "1.0.2903.40")
set(MARLO_WEBVIEW2_PACKAGES "${CMAKE_BINARY_DIR}/nuget" CACHE PATH
  "Folder the NuGet client restored Microsoft.Web.WebView2 into")

set(MARLO_WEBVIEW2_ROOT "${MARLO_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${MARLO_WEBVIEW2_VERSION}")
set(MARLO_WEBVIEW2_INCLUDE "${MARLO_WEBVIEW2_ROOT}/build/native/include")
# The x64 loader, shipped beside the executable and loaded at run time.
set(MARLO_WEBVIEW2_LOADER_DLL "${MARLO_WEBVIEW2_ROOT}/runtimes/win-x64/native/WebView2Loader.dll")

# The runtime version this SDK targets, as its own options header states it:
# the environment options hand it to the loader.
file(STRINGS "${MARLO_WEBVIEW2_INCLUDE}/WebView2EnvironmentOptions.h" marlo_webview2_target
  REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"$")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" MARLO_WEBVIEW2_TARGET_VERSION "${marlo_webview2_target}")
if(NOT MARLO_WEBVIEW2_TARGET_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "No target runtime version in the WebView2 SDK's WebView2EnvironmentOptions.h")
endif()

# The SDK's C and C++ headers, with the forwarding header for <EventToken.h>.
add_library(marlo_webview2_sdk INTERFACE)
target_include_directories(marlo_webview2_sdk SYSTEM INTERFACE
  "${MARLO_WEBVIEW2_INCLUDE}"
  "${PROJECT_SOURCE_DIR}/src/platform/win32/webview2_sdk")
target_link_libraries(marlo_webview2_sdk INTERFACE ole32 uuid)

# Copies the SDK's loader beside `target`'s executable after each build.
function(marlo_ship_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${MARLO_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()

# The web view on WebView2, its loader, the runtime check (at start and when
# the engine is made again), and the COM and text helpers the whole Windows
# layer uses.
set(marlo_win32 "${PROJECT_SOURCE_DIR}/src/platform/win32")
add_library(marlo_win32_webview2 STATIC
  "${marlo_win32}/win32_com.cpp"
  "${marlo_win32}/win32_engine_check.cpp"
  "${marlo_win32}/win32_network_watch.cpp"
  "${marlo_win32}/win32_page_fullscreen.cpp"
  "${marlo_win32}/win32_text.cpp"
  "${marlo_win32}/win32_webview2.cpp"
  "${marlo_win32}/win32_webview2_channel.cpp"
  "${marlo_win32}/win32_webview2_loader.cpp"
  "${marlo_win32}/win32_webview2_requests.cpp")
target_include_directories(marlo_win32_webview2 PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_compile_definitions(marlo_win32_webview2 PRIVATE
  "MARLO_WEBVIEW2_TARGET_VERSION=L\"${MARLO_WEBVIEW2_TARGET_VERSION}\"")
target_link_libraries(marlo_win32_webview2 PUBLIC marlo_runtime marlo_webview2_sdk shlwapi comctl32 shell32 ole32)
# The page channel's window.ipc over chrome.webview.
marlo_embed(TARGET marlo_win32_webview2 NAMESPACE marlo::win32::scripts FILES
  "webview2Ipc=${PROJECT_SOURCE_DIR}/src/bridge/scripts/webview2_ipc.js")
