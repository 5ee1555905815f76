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
# version resource) to 417,811.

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
  set(exe $<TARGET_FILE:${SHIP_TARGET}>)
  target_link_options(${SHIP_TARGET} PRIVATE -Wl,--gc-sections -Wl,-Map=${exe}.map)
  add_custom_command(TARGET ${SHIP_TARGET} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${exe}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${exe}.debug ${exe}
    VERBATIM)
endfunction()
