# A Windows version resource (file version, product name) compiled into an executable or DLL:
#
#   tov_add_version_resource(TARGET gamekit FILE_NAME gamekit.dll
#                            DESCRIPTION "Tovellark game developer's kit" FILE_TYPE VFT_DLL [BRIEF])
#
# The numbers are the project's version (project() in CMakeLists.txt). windres compiles it.
# BRIEF leaves out all but the versions and the product name (no description, maker, copyright or
# file names): the resource then fits the section's smallest size, 512 bytes of the file, for an
# executable that counts its bytes.
function(tov_add_version_resource)
  cmake_parse_arguments(TOV_RC "BRIEF" "TARGET;FILE_NAME;DESCRIPTION;FILE_TYPE" "" ${ARGN})
  set(TOV_RC_DETAILS "")
  if(NOT TOV_RC_BRIEF)
    string(JOIN "\n" TOV_RC_DETAILS
      "      VALUE \"CompanyName\", \"The Tovellark launcher authors\""
      "      VALUE \"FileDescription\", \"${TOV_RC_DESCRIPTION}\""
      "      VALUE \"InternalName\", \"${TOV_RC_FILE_NAME}\""
      "      VALUE \"LegalCopyright\", \"Copyright (c) 2026 the Tovellark launcher authors, MIT licence\""
      "      VALUE \"OriginalFilename\", \"${TOV_RC_FILE_NAME}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/version-resources/${TOV_RC_TARGET}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_resource.rc.in ${rc} @ONLY)
  target_sources(${TOV_RC_TARGET} PRIVATE ${rc})
endfunction()
