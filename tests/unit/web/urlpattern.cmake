# URLPattern and glob unit tests
marlo_add_gtest(NAME urlpattern_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/urlpattern_test.cpp ${CMAKE_CURRENT_LIST_DIR}/urlpattern_regex_test.cpp
  LIBS marlo_web TIMEOUT 120)
marlo_add_gtest(NAME glob_unit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/glob_test.cpp LIBS marlo_web)
