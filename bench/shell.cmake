# shell vs bare engine baseline
#
# bench_baseline: plain GTK 3 + WebKitGTK 4.1 with a raw message handler and a raw custom scheme, no
# bridge and no services; the shell's start-up and round trips are measured against it.
add_executable(bench_baseline ${CMAKE_CURRENT_LIST_DIR}/baseline/baseline.cpp)
target_link_libraries(bench_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
