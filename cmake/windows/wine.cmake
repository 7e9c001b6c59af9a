# Tests of the Windows build run under Wine, in one session per test run: the
# fixture "wine" makes a fresh prefix under the build folder, starts a desktop
# (Xvfb + openbox) and one persistent wineserver, and its cleanup ends them.
# Every Windows test requires it.
#
#   marlo_add_wine_test(NAME name COMMAND target-or-program [args...]
#                       [TIMEOUT seconds] [WORKING_DIRECTORY dir])
#
# COMMAND is as for add_test: an executable target of this build runs through
# the toolchain's Wine wrapper (wine_run.sh); anything else (a driver script
# that starts Windows programs itself) runs as it is and finds the session in
# the environment: MARLO_WINE_SESSION (the folder; its "env" file holds
# WINEPREFIX and DISPLAY) and MARLO_WINE_RUN (the wrapper).
#
# Tests added with plain add_test join the session through
# marlo_wine_tests_in_this_directory(), called at the end of their folder's
# CMakeLists.txt.

set(MARLO_WINE_SESSION "${CMAKE_BINARY_DIR}/wine" CACHE INTERNAL "Folder of the test run's Wine session")
set(MARLO_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine_run.sh" CACHE INTERNAL "Runs a Windows program in the Wine session")
set(MARLO_WINE_SESSION_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/wine_session.sh" CACHE INTERNAL "")

function(marlo_add_wine_session)
  add_test(NAME wine.session.start COMMAND ${MARLO_WINE_SESSION_SCRIPT} start ${MARLO_WINE_SESSION})
  set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  add_test(NAME wine.session.stop COMMAND ${MARLO_WINE_SESSION_SCRIPT} stop ${MARLO_WINE_SESSION})
  set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endfunction()

function(marlo_wine_test_properties)
  set_tests_properties(${ARGN} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "MARLO_WINE_SESSION=${MARLO_WINE_SESSION};MARLO_WINE_RUN=${MARLO_WINE_RUN}")
endfunction()

function(marlo_add_wine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT T_NAME OR NOT T_COMMAND)
    message(FATAL_ERROR "marlo_add_wine_test needs NAME and COMMAND")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(where)
  if(T_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} ${where})
  marlo_wine_test_properties(${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Every test of the calling folder joins the session (keeps their timeouts).
function(marlo_wine_tests_in_this_directory)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    marlo_wine_test_properties(${tests})
  endif()
endfunction()
