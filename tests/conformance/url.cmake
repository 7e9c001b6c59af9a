# urltestdata and toascii runners
add_executable(conformance_url_urltestdata url_urltestdata.cpp ${MARLO_WPT_DIR}/urltestdata.json)
target_link_libraries(conformance_url_urltestdata PRIVATE marlo_web marlo_wpt_runner)
add_test(NAME conformance_urltestdata
         COMMAND conformance_url_urltestdata ${MARLO_WPT_DIR}/urltestdata.json)
set_tests_properties(conformance_urltestdata PROPERTIES TIMEOUT 60)

# toascii.json and IdnaTestV2.json share a format and a runner.
add_executable(conformance_url_toascii url_toascii.cpp ${MARLO_WPT_DIR}/toascii.json ${MARLO_WPT_DIR}/IdnaTestV2.json)
target_link_libraries(conformance_url_toascii PRIVATE marlo_web marlo_wpt_runner)
add_test(NAME conformance_toascii
         COMMAND conformance_url_toascii ${MARLO_WPT_DIR}/toascii.json)
set_tests_properties(conformance_toascii PROPERTIES TIMEOUT 60)
add_test(NAME conformance_idnatestv2
         COMMAND conformance_url_toascii ${MARLO_WPT_DIR}/IdnaTestV2.json)
set_tests_properties(conformance_idnatestv2 PROPERTIES TIMEOUT 120)
