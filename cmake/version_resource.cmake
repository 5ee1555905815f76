# A Windows version resource (file version, product name) compiled into an executable or DLL:
#
#   tov_add_version_resource(TARGET TovellarkLauncher FILE_NAME TovellarkLauncher.exe
#                            DESCRIPTION "Tovellark launcher and updater" FILE_TYPE VFT_APP)
#
# The numbers are the project's version (project() in CMakeLists.txt). windres compiles it.
function(tov_add_version_resource)
  cmake_parse_arguments(TOV_RC "" "TARGET;FILE_NAME;DESCRIPTION;FILE_TYPE" "" ${ARGN})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/version-resources/${TOV_RC_TARGET}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_resource.rc.in ${rc} @ONLY)
  target_sources(${TOV_RC_TARGET} PRIVATE ${rc})
endfunction()
