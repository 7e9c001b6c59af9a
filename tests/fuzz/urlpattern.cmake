# urlpattern fuzz target: a mode byte, a pattern and a URL (NUL-separated)
# through construction, test() and exec(); seeds come from the WPT cases.
marlo_add_fuzzer(urlpattern fuzz_urlpattern.cpp)
target_link_libraries(fuzz_urlpattern PRIVATE marlo_web)
