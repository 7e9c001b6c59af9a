# Test helpers shared by every test folder.
include(GoogleTest)

# marlo_add_gtest(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# One executable per unit; every TEST becomes its own ctest entry with a timeout
# (on Windows the executable is one entry, run under Wine).
function(marlo_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(WIN32)
    # Under Wine each process start is costly and listing the tests would need
    # Wine at build time: the whole executable is one ctest entry.
    math(EXPR whole_timeout "${T_TIMEOUT} * 5")
    marlo_add_wine_test(NAME ${T_NAME} COMMAND ${T_NAME} TIMEOUT ${whole_timeout})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
