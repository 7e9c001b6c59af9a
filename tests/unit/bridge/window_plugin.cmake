# The window plug-in and the page-event forwarder against the runtime's fake
# platform (a real event loop, commands on other threads).
marlo_add_gtest(NAME bridge_window_plugin_test SOURCES window_plugin_test.cpp
  LIBS marlo_bridge marlo_runtime_testing TIMEOUT 30)
