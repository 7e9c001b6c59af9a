# The per-user Windows installer, made by makensis from installer.nsi.in.
#
# The script is configured with the product's texts from the configuration
# (cmake/config_values.cmake); the files it ships (the program, the WebView2
# loader beside it, the icon) reach makensis as defines. Built with the
# program: ${CMAKE_BINARY_DIR}/packaging/<product>-<version>-setup.exe, which
# ./dev package windows copies to build/packages/.

find_program(MARLO_MAKENSIS makensis REQUIRED)

if(NOT TARGET ${MARLO_EXECUTABLE_NAME})
  message(FATAL_ERROR "the configuration names the program \"${MARLO_EXECUTABLE_NAME}\", which no target builds")
endif()
# Texts go into the script inside double quotes (the configuration allows
# none in them); "$" would start a variable.
foreach(text IN ITEMS MARLO_PRODUCT_NAME MARLO_PUBLISHER MARLO_DESCRIPTION MARLO_IDENTIFIER MARLO_EXECUTABLE_NAME)
  if("${${text}}" MATCHES "[$]")
    message(FATAL_ERROR "${text} \"${${text}}\" holds a character the installer script cannot carry as it is")
  endif()
endforeach()
# The identifier names the registry key, is the shortcut's application
# user-model id (at most 128 characters, no spaces) and names the user-data
# folders the uninstaller may remove: a plain dotted name, never empty, never
# a path.
string(LENGTH "${MARLO_IDENTIFIER}" identifier_length)
if(identifier_length GREATER 128 OR NOT MARLO_IDENTIFIER MATCHES "^[A-Za-z0-9]+([.-][A-Za-z0-9]+)*$")
  message(FATAL_ERROR "the identifier \"${MARLO_IDENTIFIER}\" cannot serve as an application user-model id "
                      "and user-data folder name")
endif()

set(installer_dir "${CMAKE_BINARY_DIR}/packaging")
set(MARLO_INSTALLER_NAME "${MARLO_PRODUCT_NAME}-${MARLO_VERSION}-setup.exe")
set(MARLO_INSTALLER "${installer_dir}/${MARLO_INSTALLER_NAME}" CACHE INTERNAL "The Windows installer this build makes")
set(installer_script "${installer_dir}/installer.nsi")
set(installer_icon "${PROJECT_SOURCE_DIR}/icons-influencer/icon.ico")
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in" "${installer_script}" @ONLY)

# -WX: a warning (a file not shipped, a name Windows treats specially) stops
# the build. -NOCD: paths in the script stay relative to the build folder.
add_custom_command(
  OUTPUT "${MARLO_INSTALLER}"
  COMMAND "${MARLO_MAKENSIS}" -V2 -WX -NOCD
          "-DPROGRAM=$<TARGET_FILE:${MARLO_EXECUTABLE_NAME}>"
          "-DLOADER=${MARLO_WEBVIEW2_LOADER_DLL}"
          "-DICON=${installer_icon}"
          "-DOUTFILE=${MARLO_INSTALLER}"
          "${installer_script}"
  DEPENDS ${MARLO_EXECUTABLE_NAME} "${installer_script}" "${MARLO_WEBVIEW2_LOADER_DLL}" "${installer_icon}"
  WORKING_DIRECTORY "${installer_dir}"
  COMMENT "Making the installer ${MARLO_INSTALLER_NAME}"
  VERBATIM)
add_custom_target(installer ALL DEPENDS "${MARLO_INSTALLER}")
