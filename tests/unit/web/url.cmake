# URL unit tests
marlo_add_gtest(NAME url_unit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp LIBS marlo_web TIMEOUT 120)
# NFC, character properties and regular expression sets behind the URL code
marlo_add_gtest(NAME unicode_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_test.cpp ${CMAKE_CURRENT_LIST_DIR}/unicode_sets_test.cpp LIBS marlo_web)
