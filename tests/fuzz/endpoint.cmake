# endpoint fuzz target: arbitrary bytes as one request to the "ipc" scheme
# (method, path, headers, body), read and served with a real dispatcher.
marlo_add_fuzzer(endpoint fuzz_endpoint.cpp)
target_link_libraries(fuzz_endpoint PRIVATE marlo_bridge marlo_web)
target_include_directories(fuzz_endpoint PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/runtime)  # settle.h
