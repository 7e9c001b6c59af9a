# The page-script builders: list order, values through the JSON encoder, answer scripts.
marlo_add_gtest(NAME bridge_page_scripts_test SOURCES page_scripts_test.cpp LIBS marlo_page_scripts TIMEOUT 30)
