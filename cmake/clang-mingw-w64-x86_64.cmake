# Cross-compiles the Windows build with Clang for the MinGW target and the LLVM linker (lld), on
# Debian's MinGW-w64 headers, import libraries and GCC runtime (posix threads model), so that code
# or flags that only GCC accepts are found.
#
# Clang 14 finds Debian's MinGW headers and libraries by itself (/usr/x86_64-w64-mingw32), but not
# GCC's C++ library: Debian keeps it under /usr/lib/gcc/x86_64-w64-mingw32/12-posix, whose name is
# not a version that Clang's search takes. So its headers and the folder of libstdc++.a, libgcc.a
# and libgcc_eh.a are named here; winpthread (libpthread.a) comes from the MinGW folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR ${TOOLCHAIN_PREFIX}-ar)
set(CMAKE_RANLIB ${TOOLCHAIN_PREFIX}-ranlib)
set(CMAKE_OBJCOPY ${TOOLCHAIN_PREFIX}-objcopy)

file(GLOB TOV_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${TOOLCHAIN_PREFIX}/*-posix)
list(GET TOV_MINGW_GCC_DIRS 0 TOV_MINGW_GCC_DIR)
set(TOV_MINGW_CXX_INCLUDE ${TOV_MINGW_GCC_DIR}/include/c++)
# For compiling only: at the link Clang would warn of an unused -nostdinc++.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${TOV_MINGW_CXX_INCLUDE} ${TOV_MINGW_CXX_INCLUDE}/${TOOLCHAIN_PREFIX}
  ${TOV_MINGW_CXX_INCLUDE}/backward)
# -pthread links winpthread, which GCC's C++ library uses for its threads.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${TOV_MINGW_GCC_DIR} -pthread")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
