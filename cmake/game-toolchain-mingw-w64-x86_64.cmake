# The toolchain file for a game built against an installed kit, with Debian's MinGW-w64 (posix
# threads model), installed beside the kit's package:
#   cmake -S <game> -B <build> -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/TovellarkGamekit/mingw-w64-x86_64.cmake
# A cross toolchain finds packages only under its root paths, so the kit's install prefix (three
# folders up from here) is one of them: find_package(TovellarkGameKit) then finds the kit without
# CMAKE_PREFIX_PATH or TovellarkGameKit_DIR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
get_filename_component(TOVELLARK_KIT_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TOVELLARK_KIT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
