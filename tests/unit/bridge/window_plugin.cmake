# The window plug-in and the page-event forwarder against the runtime's fake
# platform (a real event loop, commands on other threads).
if(TARGET marlo_runtime_testing AND EXISTS ${PROJECT_SOURCE_DIR}/src/bridge/plugin.h
   AND EXISTS ${PROJECT_SOURCE_DIR}/src/web/glob.h)
  marlo_add_gtest(NAME bridge_window_plugin_test SOURCES window_plugin_test.cpp
    LIBS marlo_bridge marlo_runtime_testing TIMEOUT 30)
endif()
