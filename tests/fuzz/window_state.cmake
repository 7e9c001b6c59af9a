# window_state fuzz target: arbitrary bytes as a window-state file; what reads
# must write and read back to the same records.
marlo_add_fuzzer(window_state fuzz_window_state.cpp)
target_link_libraries(fuzz_window_state PRIVATE marlo_services)
