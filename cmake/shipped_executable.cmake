# How an executable that ships is linked, for Windows builds: the linker drops every function and
# datum that nothing reaches, and what is left is stripped of debug sections and symbols. These go
# into a file beside it, <name>.exe.debug, which the executable names through .gnu_debuglink, so
# that a crash can still be analysed (configure with CMAKE_BUILD_TYPE=RelWithDebInfo to have line
# information for the project's own code in it too). A link map, <name>.exe.map, tells what pulled
# each library member in.
#
#   tov_ship_executable(TARGET TovellarkLauncher LIBRARIES tov_app tov_win tov_base)
#
# LIBRARIES are the project's own static libraries linked into it: they are compiled with each
# function and datum in a section of its own, so that the linker can drop them one by one. The
# portable layer (the ZIP reader's loops) keeps -O2; the program and its Windows calls, whose heavy
# work is zlib's and the system's, are built with -Os, which took the launcher from 527,379 bytes
# (over its 512 KiB limit once errors gained a kind, the swap its early hashing and the file its
# version resource) to 417,811; the files that move the bytes at -O2 make it 452,627.

# Inside those -Os layers, the files that move the bytes of a release keep -O2: reading the archive,
# writing the executables and flushing them, hashing through CNG (the inflating is the portable
# layer's and zlib's). Built for size, the install's heavy work took about a quarter longer.
get_filename_component(TOV_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(TOV_BYTE_MOVING_SOURCES
  ${TOV_SOURCE_ROOT}/src/app/release_unpack.cpp ${TOV_SOURCE_ROOT}/src/app/early_digest.cpp
  ${TOV_SOURCE_ROOT}/src/win/readable_file.cpp ${TOV_SOURCE_ROOT}/src/win/file_source.cpp
  ${TOV_SOURCE_ROOT}/src/win/file_ops.cpp ${TOV_SOURCE_ROOT}/src/win/sha256.cpp
  ${TOV_SOURCE_ROOT}/src/win/cng_calls.cpp)

function(tov_ship_executable)
  cmake_parse_arguments(SHIP "" "TARGET" "LIBRARIES" ${ARGN})
  foreach(part ${SHIP_TARGET} ${SHIP_LIBRARIES})
    target_compile_options(${part} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  # The portable layer holds the ZIP reader's loops and stays at -O2; the program and its Windows
  # calls do little per byte and are built for size.
  foreach(part ${SHIP_TARGET} ${SHIP_LIBRARIES})
    if(part STREQUAL "tov_base")
      target_compile_options(${part} PRIVATE -O2)
    else()
      target_compile_options(${part} PRIVATE -Os)
    endif()
  endforeach()
  # A source's own options come after its target's, so this -O2 wins over -Os.
  set_source_files_properties(${TOV_BYTE_MOVING_SOURCES} PROPERTIES COMPILE_OPTIONS -O2)
  set(exe $<TARGET_FILE:${SHIP_TARGET}>)
  target_link_options(${SHIP_TARGET} PRIVATE -Wl,--gc-sections -Wl,-Map=${exe}.map)
  add_custom_command(TARGET ${SHIP_TARGET} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${exe}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${exe}.debug ${exe}
    VERBATIM)
endfunction()
