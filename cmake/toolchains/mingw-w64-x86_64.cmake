# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC, POSIX thread model (the win32
# model has no std::thread or std::mutex, which GoogleTest needs). Test executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_HOST}-windres)

# The Windows dependencies (built by scripts/test-windows) are the only place libraries and
# packages are looked for: the machine's own folders hold the Linux builds of the same libraries.
if(NOT KORVANE_WINDOWS_DEPS_DIR AND DEFINED ENV{KORVANE_WINDOWS_DEPS_DIR})
  set(KORVANE_WINDOWS_DEPS_DIR $ENV{KORVANE_WINDOWS_DEPS_DIR})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_HOST} ${KORVANE_WINDOWS_DEPS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(KORVANE_WINDOWS_DEPS_DIR)
  set(ENV{PKG_CONFIG_LIBDIR} ${KORVANE_WINDOWS_DEPS_DIR}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ICU_ROOT ${KORVANE_WINDOWS_DEPS_DIR})
endif()

# The C and C++ runtimes linked in, so an executable runs without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KORVANE_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE})
endif()
