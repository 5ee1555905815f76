# How an executable that ships is linked, for Windows builds: the linker drops every function and
# datum that nothing reaches (each in a section of its own), and the debug information goes into
# a file beside the build, <name>.exe.debug, which the executable names through .gnu_debuglink,
# so that a crash can still be analysed while the executable holds neither debug sections nor
# symbols. A link map, <name>.exe.map, tells what pulled each library member in.
#
#   tov_ship_executable(TARGET TovellarkLauncher LIBRARIES tov_app tov_win tov_base)
#
# LIBRARIES are the project's own static libraries linked into it: they are compiled with debug
# information and in sections of their own too. Code generation stays as the build type says.

function(tov_ship_executable)
  cmake_parse_arguments(SHIP "" "TARGET" "LIBRARIES" ${ARGN})
  foreach(part ${SHIP_TARGET} ${SHIP_LIBRARIES})
    target_compile_options(${part} PRIVATE -g -ffunction-sections -fdata-sections)
  endforeach()
  set(exe $<TARGET_FILE:${SHIP_TARGET}>)
  target_link_options(${SHIP_TARGET} PRIVATE -Wl,--gc-sections -Wl,-Map=${exe}.map)
  add_custom_command(TARGET ${SHIP_TARGET} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${exe}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${exe}.debug ${exe}
    VERBATIM)
endfunction()
