# urlpatterntestdata runner; cases this build does not support are listed, with
# their reasons, in urlpattern_unsupported.txt (they still count as failed).
add_executable(conformance_urlpattern_wpt urlpattern_wpt.cpp ${MARLO_WPT_DIR}/urlpatterntestdata.json)
target_link_libraries(conformance_urlpattern_wpt PRIVATE marlo_web marlo_wpt_runner)
add_test(NAME conformance_urlpattern
         COMMAND conformance_urlpattern_wpt ${MARLO_WPT_DIR}/urlpatterntestdata.json
                 ${CMAKE_CURRENT_SOURCE_DIR}/urlpattern_unsupported.txt)
set_tests_properties(conformance_urlpattern PROPERTIES TIMEOUT 60)
