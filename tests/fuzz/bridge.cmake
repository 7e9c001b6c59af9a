# bridge fuzz target: arbitrary bytes as a message-transport record, through
# the parser and the dispatcher, with a fake plug-in and a fake page.
marlo_add_fuzzer(bridge fuzz_bridge.cpp)
target_link_libraries(fuzz_bridge PRIVATE marlo_bridge marlo_web)
target_include_directories(fuzz_bridge PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/runtime)  # settle.h
