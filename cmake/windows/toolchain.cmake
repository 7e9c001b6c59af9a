# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix variant of
# the compiler is the one with std::thread and std::mutex; everything is linked
# statically, so an executable needs no mingw DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MARLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MARLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MARLO_MINGW_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries, headers and packages come only from the mingw tree (and from the
# roots the project adds, such as the PCRE2 built for this toolchain); host
# programs run from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MARLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine, in the session the test run's fixture set up.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
