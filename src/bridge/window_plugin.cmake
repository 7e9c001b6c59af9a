# The window plug-in (the six title-bar commands) and the page-event forwarder
# of the close-requested flow. Portable C++ only, part of the bridge library.
if(EXISTS ${PROJECT_SOURCE_DIR}/src/web/glob.h)
  # The plug-in interface comes with the dispatcher, which waits for the glob
  # matcher (see this folder's CMakeLists.txt).
  target_sources(marlo_bridge PRIVATE window_plugin.cpp event_forwarder.cpp)
endif()
