# url fuzz target: arbitrary bytes through the URL parser (with and without a
# base), the setters and the host parser; a parsed URL's href must parse back
# to itself.
marlo_add_fuzzer(url fuzz_url.cpp)
target_link_libraries(fuzz_url PRIVATE marlo_web)
