# The injected page scripts: the .js files under scripts/, embedded at build
# time, and the list builder that fills in their values (pure C++).
add_library(marlo_page_scripts STATIC page_scripts.cpp)
target_include_directories(marlo_page_scripts PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(marlo_page_scripts PUBLIC nlohmann_json::nlohmann_json)
marlo_embed(TARGET marlo_page_scripts NAMESPACE marlo::bridge::scripts FILES
  pageFlag=scripts/page_flag.js
  transport=scripts/transport.js
  metadata=scripts/metadata.js
  bridgeCore=scripts/bridge_core.js
  pathConstants=scripts/path_constants.js
  eventSupport=scripts/event_support.js
  dragRegion=scripts/drag_region.js)
# The dispatcher writes its answer scripts with these builders.
if(TARGET marlo_bridge)
  target_link_libraries(marlo_bridge PUBLIC marlo_page_scripts)
endif()
