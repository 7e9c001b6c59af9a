# The resize bands on a real X server with openbox: each test in its own
# process on its own display (with_desktop.sh, set by this folder).
add_executable(gtk_resize_edges_tests gtk_resize_edges_test.cpp)
target_link_libraries(gtk_resize_edges_tests PRIVATE marlo_gtk GTest::gtest_main GTest::gtest)
set_target_properties(gtk_resize_edges_tests PROPERTIES CROSSCOMPILING_EMULATOR ${MARLO_WITH_DESKTOP})
gtest_discover_tests(gtk_resize_edges_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
