# Embeds files into the program at build time as byte arrays.
#
#   marlo_embed(TARGET target NAMESPACE ns FILES name=path ...)
#
# generates one source with `extern const std::string_view ns::name;` holding
# each file's bytes, and a header `<target>_embedded.h` declaring them.
function(marlo_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${out_dir}/${E_TARGET}_embedded.h")
  set(source "${out_dir}/${E_TARGET}_embedded.cpp")
  set(pairs "")
  set(deps "")
  foreach(entry IN LISTS E_FILES)
    string(REPLACE "=" ";" kv "${entry}")
    list(GET kv 0 name)
    list(GET kv 1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND pairs "${name}=${path}")
    list(APPEND deps "${path}")
  endforeach()
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} "-DOUT_HEADER=${header}" "-DOUT_SOURCE=${source}"
            "-DNAMESPACE=${E_NAMESPACE}" "-DPAIRS=${pairs_arg}" "-DHEADER_NAME=${E_TARGET}_embedded.h"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    COMMENT "Embedding files for ${E_TARGET}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${source}" "${header}")
  target_include_directories(${E_TARGET} PUBLIC "${out_dir}")
endfunction()
