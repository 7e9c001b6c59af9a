# The window plug-in (the six title-bar commands) and the page-event forwarder
# of the close-requested flow. Portable C++ only, part of the bridge library.
target_sources(marlo_bridge PRIVATE window_plugin.cpp event_forwarder.cpp)
