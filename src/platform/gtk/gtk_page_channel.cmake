# The WebKitGTK page channel: start-up scripts, window.ipc and its isolated-world
# message handler, answer scripts. Part of the GTK platform layer.
add_library(marlo_gtk_page_channel STATIC gtk_page_channel.cpp)
target_include_directories(marlo_gtk_page_channel PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(marlo_gtk_page_channel PUBLIC marlo_page_scripts PkgConfig::WEBKIT PkgConfig::GTK3)
marlo_embed(TARGET marlo_gtk_page_channel NAMESPACE marlo::gtk::scripts FILES
  webkitIpcIsolated=../../bridge/scripts/webkit_ipc_isolated.js
  webkitIpcPage=../../bridge/scripts/webkit_ipc_page.js)
if(TARGET marlo_gtk)
  target_link_libraries(marlo_gtk PUBLIC marlo_gtk_page_channel)
endif()
