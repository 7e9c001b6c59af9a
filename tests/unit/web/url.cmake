# URL unit tests
marlo_add_gtest(NAME url_unit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp LIBS marlo_web TIMEOUT 120)
