# URLPattern and glob sources: target_sources(marlo_web PRIVATE ...)
target_sources(marlo_web PRIVATE
  urlpattern.cpp
  urlpattern_parser.cpp
  urlpattern_regex.cpp
  glob.cpp
)

# PCRE2 (8-bit) runs URLPattern's regexp groups; see urlpattern_regex.h for
# why it and not std::regex.
find_path(PCRE2_INCLUDE_DIR pcre2.h REQUIRED)
find_library(PCRE2_LIBRARY NAMES pcre2-8 REQUIRED)
target_include_directories(marlo_web PRIVATE ${PCRE2_INCLUDE_DIR})
target_link_libraries(marlo_web PUBLIC ${PCRE2_LIBRARY})
