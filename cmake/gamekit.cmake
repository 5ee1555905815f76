# The game developer's kit: the library that a game links to (tovellark_gamekit) and the release
# packer that builds the release archive, its manifest and signature. Both build natively and for
# Windows. A game takes them in either way:
#
#   add_subdirectory(tovellark) or FetchContent   ->  Tovellark::gamekit, Tovellark::release_packer,
#                                                      Tovellark::launcher (the targets, aliased)
#   cmake --install, then find_package(TovellarkGamekit)  ->  the same names, imported
#
# Nothing here reaches the game's own compile flags: the Windows layer's definitions (UNICODE,
# WIN32_LEAN_AND_MEAN, ...) stay inside the kit, which links it privately.
if(TOV_FUZZ)
  # The kit's portable parsers alone, for the fuzz targets (tests/fuzz): no OpenSSL, no network.
  add_library(tovellark_gamekit_parsers STATIC
    src/gamekit/trust/der.cpp src/gamekit/trust/ecdsa_p256.cpp src/gamekit/trust/release_manifest.cpp
    src/gamekit/trust/release_delta_list.cpp src/gamekit/trust/release_folder_member.cpp
    src/gamekit/trust/release_notes_file.cpp
    src/gamekit/trust/release_version.cpp src/gamekit/transfer/release_url.cpp
    src/gamekit/transfer/resume_headers.cpp src/gamekit/update/update_files.cpp
    src/gamekit/platform/kit_file.cpp src/gamekit/platform/kit_file_posix.cpp
    src/gamekit/folder/content_chunker.cpp)
  target_include_directories(tovellark_gamekit_parsers PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(tovellark_gamekit_parsers PUBLIC tov_base)
  return()
endif()

# Files ending in _win.cpp hold the Windows calls, files ending in _posix.cpp their native twins.
function(tov_keep_platform_sources list_name)
  set(sources ${${list_name}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${list_name} ${sources} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/zstd.cmake)

# The kit's tree: include/gamekit holds the public headers, what a game calls (gamekit/gamekit.h);
# trust/, transfer/, delta/, update/ and platform/ hold its internals, included from src/ as
# "gamekit/<folder>/<name>.h" by the kit and its tests alone.
set(GAMEKIT_PUBLIC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit/include)
file(GLOB_RECURSE GAMEKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit/*.cpp)
tov_keep_platform_sources(GAMEKIT_SOURCES)
add_library(tovellark_gamekit STATIC ${GAMEKIT_SOURCES})
add_library(Tovellark::gamekit ALIAS tovellark_gamekit)
set_target_properties(tovellark_gamekit PROPERTIES EXPORT_NAME gamekit)
# The kit's version is the project's (kitVersion(), gamekit_version()).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit/kit_version.cpp PROPERTIES
  COMPILE_DEFINITIONS TOV_KIT_VERSION="${PROJECT_VERSION}")

# The public headers use two headers of the portable layer, tov::Error and tov::Result; a game
# gets those two and nothing else of src/. In the build tree each is a one-line header that
# includes the real one by its full path, so a file that reaches it both ways is still read once.
set(GAMEKIT_PUBLIC_BASE_HEADERS error.h result.h)
set(GAMEKIT_BASE_FORWARD_DIR ${CMAKE_CURRENT_BINARY_DIR}/gamekit-public-base)
foreach(header ${GAMEKIT_PUBLIC_BASE_HEADERS})
  file(CONFIGURE OUTPUT ${GAMEKIT_BASE_FORWARD_DIR}/base/${header} CONTENT
    "#pragma once\n#include \"${CMAKE_CURRENT_SOURCE_DIR}/src/base/${header}\"\n")
endforeach()
target_include_directories(tovellark_gamekit
  PUBLIC $<BUILD_INTERFACE:${GAMEKIT_PUBLIC_DIR}> $<BUILD_INTERFACE:${GAMEKIT_BASE_FORWARD_DIR}>
         $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
# The portable layer is linked, its headers stay the kit's own.
target_link_libraries(tovellark_gamekit PRIVATE tov_base)
# Release deltas are Zstandard patches (cmake/zstd.cmake).
target_link_libraries(tovellark_gamekit PRIVATE ${TOV_ZSTD_TARGET})
if(WIN32)
  # The Windows calls (files, own process, process start) are the launcher's own Windows layer;
  # hashing and signatures are CNG's, HTTP is WinHTTP's.
  target_link_libraries(tovellark_gamekit PRIVATE tov_win bcrypt winhttp)
else()
  # Natively, hashing and signatures are OpenSSL's libcrypto.
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  target_link_libraries(tovellark_gamekit PRIVATE OpenSSL::Crypto)
endif()

file(GLOB PACKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/release_packer/*.cpp)
list(REMOVE_ITEM PACKER_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/release_packer/main.cpp)
tov_keep_platform_sources(PACKER_SOURCES)
add_library(tovellark_release_packing STATIC ${PACKER_SOURCES})
target_include_directories(tovellark_release_packing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
# The packer and the kit's tests are the kit's own: they see its internals and the portable layer.
target_link_libraries(tovellark_release_packing PUBLIC tovellark_gamekit tov_base ZLIB::ZLIB PRIVATE ${TOV_ZSTD_TARGET})
target_include_directories(tovellark_release_packing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
if(WIN32)
  target_link_libraries(tovellark_release_packing PRIVATE tov_win bcrypt)
else()
  target_link_libraries(tovellark_release_packing PRIVATE OpenSSL::Crypto)
endif()

add_executable(release_packer ${CMAKE_CURRENT_SOURCE_DIR}/tools/release_packer/main.cpp)
add_executable(Tovellark::release_packer ALIAS release_packer)
target_link_libraries(release_packer PRIVATE tovellark_release_packing)
if(WIN32)
  add_executable(Tovellark::launcher ALIAS TovellarkLauncher)
  include(${CMAKE_CURRENT_LIST_DIR}/gamekit_dll.cmake)
  if(PROJECT_IS_TOP_LEVEL)
    # The delta benchmark's apply (scripts/bench-delta.sh): it prints figures, it passes or fails nothing.
    add_executable(DeltaApplyBench ${CMAKE_CURRENT_SOURCE_DIR}/bench/delta/DeltaApplyBench.cpp)
    target_include_directories(DeltaApplyBench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    target_link_libraries(DeltaApplyBench PRIVATE tovellark_gamekit tov_win psapi)
  endif()
endif()

# The package: libraries, public headers, the packer and the launcher, and the CMake files that
# find_package(TovellarkGamekit) reads.
include(CMakePackageConfigHelpers)
set(TOV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovellarkGamekit)
set_target_properties(tov_base PROPERTIES EXPORT_NAME base)
set(TOV_PACKAGE_TARGETS tovellark_gamekit tov_base release_packer)
if(WIN32)
  set_target_properties(tov_win PROPERTIES EXPORT_NAME windows_layer)
  set_target_properties(TovellarkLauncher PROPERTIES EXPORT_NAME launcher)
  list(APPEND TOV_PACKAGE_TARGETS tov_win TovellarkLauncher tov_zstd_decoder tovellark_gamekit_c)
  # The .def file, from which Visual C++'s lib /def: makes an import library of gamekit.dll.
  install(FILES ${TOV_GAMEKIT_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS ${TOV_PACKAGE_TARGETS} EXPORT TovellarkGamekitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The game's include folder: the public headers and the two headers of the portable layer they use.
install(DIRECTORY ${GAMEKIT_PUBLIC_DIR}/gamekit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
list(TRANSFORM GAMEKIT_PUBLIC_BASE_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/base/
  OUTPUT_VARIABLE GAMEKIT_PUBLIC_BASE_FILES)
install(FILES ${GAMEKIT_PUBLIC_BASE_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/base)
if(WIN32)
  # The C interface's header, which needs no other.
  install(FILES ${TOV_GAMEKIT_C_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(EXPORT TovellarkGamekitTargets NAMESPACE Tovellark:: DESTINATION ${TOV_PACKAGE_DIR})
if(WIN32)
  # The toolchain file a game's own build uses with this package (docs/getting-started/cmake.md).
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/game-toolchain-mingw-w64-x86_64.cmake
    DESTINATION ${TOV_PACKAGE_DIR} RENAME mingw-w64-x86_64.cmake)
endif()
# The package's files have CMake's lower-case names, which find_package matches whatever the case
# of the name it is asked for: TovellarkGameKit and TovellarkGamekit both find it. A game that asks
# for a version gets this one only within its major version and not below what it asks.
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/TovellarkGamekitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tovellarkgamekit-config.cmake INSTALL_DESTINATION ${TOV_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tovellarkgamekit-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tovellarkgamekit-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tovellarkgamekit-config-version.cmake DESTINATION ${TOV_PACKAGE_DIR})

if(NOT BUILD_TESTING)
  return()
endif()

if(WIN32)
  # The Windows calls of the kit, run under Wine: real processes started from a real game folder.
  file(GLOB GAMEKIT_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit/win/*.cpp)
  add_executable(gamekit_win_tests ${GAMEKIT_WIN_TEST_SOURCES})
  # The launcher's own unpack (tov_app) takes the archives that the kit rebuilds from deltas.
  target_link_libraries(gamekit_win_tests PRIVATE tovellark_release_packing tov_win tov_app GTest::gtest_main)
  target_compile_definitions(gamekit_win_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Each helper program of these tests (a game built on the kit, a stand-in launcher) is one file.
  file(GLOB GAMEKIT_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit/tools/*.cpp)
  foreach(tool_source ${GAMEKIT_TOOL_SOURCES})
    get_filename_component(tool ${tool_source} NAME_WE)
    add_executable(${tool} ${tool_source})
    target_link_libraries(${tool} PRIVATE tovellark_gamekit tov_win)
    add_dependencies(gamekit_win_tests ${tool})
  endforeach()
  add_dependencies(gamekit_win_tests release_packer TovellarkLauncher)
  add_test(NAME gamekit_win_tests COMMAND gamekit_win_tests)
  # The deltas that the apply's tests read, made natively by the zstd program and Python from the
  # demo's games before the tests run.
  add_dependencies(gamekit_win_tests DemoGame2 DemoGame3)
  add_test(NAME delta_fixtures COMMAND /usr/bin/python3
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit/win/fixtures/make_delta_fixtures.py ${CMAKE_CURRENT_BINARY_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/delta-fixtures)
  set_tests_properties(delta_fixtures PROPERTIES FIXTURES_SETUP delta_fixtures)
  set_tests_properties(gamekit_win_tests PROPERTIES FIXTURES_REQUIRED delta_fixtures)
  # No display: a failed install's dialog then returns at once instead of waiting for a player.
  set_tests_properties(gamekit_win_tests PROPERTIES
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:" TIMEOUT 600)
  # A game's own project takes the kit in by add_subdirectory and by find_package after
  # cmake --install, and builds with this toolchain.
  add_test(NAME gamekit_cmake_package COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit/package/consume_kit.sh
    ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-test)
  set_tests_properties(gamekit_cmake_package PROPERTIES TIMEOUT 900)
  # The docs' code samples compile against the installed public headers with this toolchain, and
  # their relative links name files that exist.
  add_test(NAME docs COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests/docs)
  set_tests_properties(docs PROPERTIES TIMEOUT 900 ENVIRONMENT
    "TOV_BUILD_DIR=${CMAKE_CURRENT_BINARY_DIR};TOV_CXX=${CMAKE_CXX_COMPILER};TOV_CC=${CMAKE_C_COMPILER}")
else()
  file(GLOB GAMEKIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit/*.cpp)
  # The packer's archives are read back with the ZIP reader's own test helpers.
  add_executable(gamekit_tests ${GAMEKIT_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/tests/base/zip_test_support.cpp)
  target_include_directories(gamekit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/base)
  target_link_libraries(gamekit_tests PRIVATE tovellark_release_packing GTest::gtest_main)
  # The C interface's errors and basics are portable, and tested natively too.
  target_sources(gamekit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/c_errors.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/c_basics.cpp)
  target_include_directories(gamekit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c
    ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/include)
  target_compile_definitions(gamekit_tests PRIVATE
    TOV_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" TOV_RELEASE_PACKER="$<TARGET_FILE:release_packer>")
  add_dependencies(gamekit_tests release_packer)
  include(GoogleTest)
  gtest_discover_tests(gamekit_tests DISCOVERY_TIMEOUT 60)
endif()
