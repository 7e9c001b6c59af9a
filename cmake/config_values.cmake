# The product's identity as the compiled-in configuration spells it
# (src/config/values.h). The build reads it from there, so the project's
# version, the package's name and version, the desktop entry and the metainfo
# cannot drift from what the program says about itself. Included before
# project(), whose version comes from here.

set(MARLO_CONFIG_VALUES "${CMAKE_CURRENT_LIST_DIR}/../src/config/values.h")
cmake_path(NORMAL_PATH MARLO_CONFIG_VALUES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MARLO_CONFIG_VALUES}")

# marlo_config_text(<out> <constant>): the text of a one-line
#   inline constexpr std::string_view <constant> = "...";
# A constant that is missing, defined twice, spread over lines or holding an
# escape or a quote stops the configuration: the build never guesses.
function(marlo_config_text out constant)
  file(STRINGS "${MARLO_CONFIG_VALUES}" lines
       REGEX "^inline constexpr std::string_view ${constant} = \"[^\"\\\\]*\";$")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${MARLO_CONFIG_VALUES}: expected one line `inline constexpr std::string_view "
                        "${constant} = \"...\";`, found ${count}")
  endif()
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" value "${lines}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

marlo_config_text(MARLO_PRODUCT_NAME kProductName)
marlo_config_text(MARLO_EXECUTABLE_NAME kMainExecutableName)
marlo_config_text(MARLO_VERSION kVersionText)
marlo_config_text(MARLO_IDENTIFIER kIdentifier)
marlo_config_text(MARLO_PUBLISHER kPackageAuthor)
marlo_config_text(MARLO_DESCRIPTION kPackageDescription)

# project() takes only numeric versions; the configuration's is a semantic
# version, which a pre-release or build tag would make longer.
if(NOT MARLO_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "kVersionText \"${MARLO_VERSION}\" is not MAJOR.MINOR.PATCH; "
                      "the build needs a plain release version")
endif()
