# URL parse throughput: bench_url [urltestdata.json]
add_executable(bench_url ${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp)
target_link_libraries(bench_url PRIVATE marlo_web nlohmann_json::nlohmann_json)
target_compile_definitions(bench_url PRIVATE MARLO_URLTESTDATA="${MARLO_WPT_DIR}/urltestdata.json")
