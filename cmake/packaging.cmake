# The installed program and its Debian package (./dev package).
#
# Installed under /usr: the program, its desktop entry, the icon set in the
# hicolor theme, the AppStream metainfo and the copyright file. Every name and
# text comes from the configuration (cmake/config_values.cmake) or from
# packaging/; the package's dependencies come from the libraries the program
# actually links (dpkg-shlibdeps), so nothing Debian ships is bundled.

include(GNUInstallDirs)

if(NOT TARGET ${MARLO_EXECUTABLE_NAME})
  message(FATAL_ERROR "the configuration names the program \"${MARLO_EXECUTABLE_NAME}\", which no target builds")
endif()

# Debian package names are lower case; the product's name is the package's.
string(TOLOWER "${MARLO_PRODUCT_NAME}" MARLO_PACKAGE_NAME)
set(MARLO_HOMEPAGE "https://${PRODUCT_HOST}/")
# GTK names the window class after the program: its file name with the first
# letter in upper case. Launchers match the desktop entry's StartupWMClass
# against it.
string(SUBSTRING "${MARLO_EXECUTABLE_NAME}" 0 1 first)
string(SUBSTRING "${MARLO_EXECUTABLE_NAME}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(MARLO_WM_CLASS "${first}${rest}")

set(packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(generated_dir "${CMAKE_BINARY_DIR}/packaging")
set(MARLO_DESKTOP_ENTRY "${generated_dir}/${MARLO_IDENTIFIER}.desktop")
set(MARLO_METAINFO "${generated_dir}/${MARLO_IDENTIFIER}.metainfo.xml")

# The long description: paragraphs apart by an empty line, lines no longer
# than a package description's. It is the package's extended description as
# it stands and, one <p> a paragraph, the metainfo's. Plain text, so that
# neither format needs escaping; anything else stops the configuration.
file(READ "${packaging_dir}/description.txt" MARLO_LONG_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${packaging_dir}/description.txt")
string(STRIP "${MARLO_LONG_DESCRIPTION}" MARLO_LONG_DESCRIPTION)
if(MARLO_LONG_DESCRIPTION MATCHES "[<>&\";\t]" OR MARLO_LONG_DESCRIPTION MATCHES "\n\n\n|\n +\n| \n")
  message(FATAL_ERROR "packaging/description.txt: keep to plain text (no < > & \" ; or tab, no space at a line's end) "
                      "and separate paragraphs by one empty line")
endif()
string(REPLACE "\n" ";" description_lines "${MARLO_LONG_DESCRIPTION}")
foreach(line IN LISTS description_lines)
  string(LENGTH "${line}" length)
  if(length GREATER 79)
    message(FATAL_ERROR "packaging/description.txt: a line longer than 79 characters: ${line}")
  endif()
endforeach()
string(REPLACE "\n\n" "</p>\n    <p>" MARLO_METAINFO_DESCRIPTION "${MARLO_LONG_DESCRIPTION}")
string(REGEX REPLACE "([^>])\n" "\\1 " MARLO_METAINFO_DESCRIPTION "${MARLO_METAINFO_DESCRIPTION}")
set(MARLO_METAINFO_DESCRIPTION "    <p>${MARLO_METAINFO_DESCRIPTION}</p>")

configure_file("${packaging_dir}/desktop-entry.in" "${MARLO_DESKTOP_ENTRY}" @ONLY)
configure_file("${packaging_dir}/metainfo.xml.in" "${MARLO_METAINFO}" @ONLY)
configure_file("${packaging_dir}/copyright.in" "${generated_dir}/copyright" @ONLY)
configure_file("${packaging_dir}/manual-page.1.in" "${generated_dir}/${MARLO_EXECUTABLE_NAME}.1" @ONLY)
# Compressed as Debian wants manual pages: best compression, no name or time
# in the header, so the package's bytes do not depend on when it was built.
execute_process(COMMAND gzip -9 -n -c "${generated_dir}/${MARLO_EXECUTABLE_NAME}.1"
                OUTPUT_FILE "${generated_dir}/${MARLO_EXECUTABLE_NAME}.1.gz"
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "could not compress the manual page: ${gzip_result}")
endif()

# ---- what is installed ------------------------------------------------------

install(TARGETS ${MARLO_EXECUTABLE_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped program also loses the compilers' notes in .comment, as Debian's
# own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${MARLO_EXECUTABLE_NAME}\"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"objcopy could not remove .comment: \${result}\")
    endif()
  endif()")
install(FILES "${generated_dir}/${MARLO_EXECUTABLE_NAME}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${MARLO_DESKTOP_ENTRY}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${MARLO_METAINFO}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${generated_dir}/copyright" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${MARLO_PACKAGE_NAME})

# Every PNG of the icon folder, at its size: "WxH.png" in WxH/apps,
# "WxH@Sx.png" in the scale-S folder WxH@S/apps; the SVG source as the
# scalable icon. A PNG named otherwise stops the configuration rather than
# being left out.
file(GLOB icon_pngs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/icons-influencer/*.png")
if(NOT icon_pngs)
  message(FATAL_ERROR "icons-influencer/ holds no PNG icon")
endif()
foreach(png IN LISTS icon_pngs)
  cmake_path(GET png FILENAME name)
  if(NOT name MATCHES "^([1-9][0-9]*)x([1-9][0-9]*)(@([2-9])x)?\\.png$")
    message(FATAL_ERROR "icons-influencer/${name}: not a size the icon theme knows (WxH.png or WxH@Sx.png)")
  endif()
  set(size_dir "${CMAKE_MATCH_1}x${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_4)
    string(APPEND size_dir "@${CMAKE_MATCH_4}")
  endif()
  install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size_dir}/apps
          RENAME ${MARLO_IDENTIFIER}.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/icons-influencer/icon.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${MARLO_IDENTIFIER}.svg)

# `cpack` installs without building everything first: ./dev package builds
# the program alone.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# ---- the field's validators -------------------------------------------------

# Run on the generated files; the package test checks the installed ones.
add_test(NAME package_desktop_entry_validates
         COMMAND desktop-file-validate "${MARLO_DESKTOP_ENTRY}")
add_test(NAME package_metainfo_validates
         COMMAND appstreamcli validate --no-net --pedantic "${MARLO_METAINFO}")
set_tests_properties(package_desktop_entry_validates package_metainfo_validates PROPERTIES TIMEOUT 60)

# ---- the Debian package -----------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${MARLO_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${MARLO_VERSION}")
set(CPACK_PACKAGE_VENDOR "${MARLO_PUBLISHER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${MARLO_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_SOURCE_DIR}/build/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARLO_PUBLISHER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${MARLO_LONG_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MARLO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Text fields are spell-checked in the user's languages through Enchant's
# hunspell provider, with English as the fallback: a dictionary is
# recommended, the English one first.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
