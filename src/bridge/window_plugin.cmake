# The window plug-in (the six title-bar commands) and the page-event forwarder
# of the close-requested flow. Portable C++ only, part of the bridge library.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/plugin.h AND EXISTS ${PROJECT_SOURCE_DIR}/src/web/glob.h)
  # TEMPORARY: the plug-in interface comes with the dispatcher, which joins
  # the library once the glob matcher is there (see CMakeLists.txt).
  target_sources(marlo_bridge PRIVATE window_plugin.cpp event_forwarder.cpp)
endif()
