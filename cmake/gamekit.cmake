# The game developer's kit: the library that a game links to (tovellark_gamekit) and the release
# packer that builds the release archive and its checksums. Both build natively and for Windows.
if(TOV_FUZZ)
  return()
endif()

# Files ending in _win.cpp hold the Windows calls, files ending in _posix.cpp their native twins.
file(GLOB GAMEKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gamekit/*.cpp)
if(WIN32)
  list(FILTER GAMEKIT_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER GAMEKIT_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(tovellark_gamekit STATIC ${GAMEKIT_SOURCES})
target_include_directories(tovellark_gamekit PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tovellark_gamekit PUBLIC tov_base)
if(WIN32)
  # The Windows calls (files, own process, process start) are the launcher's own Windows layer;
  # hashing and signatures are CNG's.
  target_link_libraries(tovellark_gamekit PUBLIC tov_win bcrypt winhttp)
else()
  # Natively, hashing and signatures are OpenSSL's libcrypto.
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  target_link_libraries(tovellark_gamekit PUBLIC OpenSSL::Crypto)
endif()

file(GLOB PACKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/release_packer/*.cpp)
list(REMOVE_ITEM PACKER_SOURCES ${CMAKE_SOURCE_DIR}/tools/release_packer/main.cpp)
if(WIN32)
  list(FILTER PACKER_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER PACKER_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(tovellark_release_packing STATIC ${PACKER_SOURCES})
target_include_directories(tovellark_release_packing PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(tovellark_release_packing PUBLIC tovellark_gamekit ZLIB::ZLIB)

add_executable(release_packer ${CMAKE_SOURCE_DIR}/tools/release_packer/main.cpp)
target_link_libraries(release_packer PRIVATE tovellark_release_packing)

if(NOT BUILD_TESTING)
  return()
endif()

if(WIN32)
  # The Windows calls of the kit, run under Wine: real processes started from a real game folder.
  file(GLOB GAMEKIT_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gamekit/win/*.cpp)
  add_executable(gamekit_win_tests ${GAMEKIT_WIN_TEST_SOURCES})
  target_link_libraries(gamekit_win_tests PRIVATE tovellark_release_packing GTest::gtest_main)
  target_compile_definitions(gamekit_win_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Each helper program of these tests (a game built on the kit, a stand-in launcher) is one file.
  file(GLOB GAMEKIT_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gamekit/tools/*.cpp)
  foreach(tool_source ${GAMEKIT_TOOL_SOURCES})
    get_filename_component(tool ${tool_source} NAME_WE)
    add_executable(${tool} ${tool_source})
    target_link_libraries(${tool} PRIVATE tovellark_gamekit)
    add_dependencies(gamekit_win_tests ${tool})
  endforeach()
  add_dependencies(gamekit_win_tests release_packer TovellarkLauncher)
  add_test(NAME gamekit_win_tests COMMAND gamekit_win_tests)
  # No display: a failed install's dialog then returns at once instead of waiting for a player.
  set_tests_properties(gamekit_win_tests PROPERTIES
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:" TIMEOUT 600)
else()
  file(GLOB GAMEKIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gamekit/*.cpp)
  # The packer's archives are read back with the ZIP reader's own test helpers.
  add_executable(gamekit_tests ${GAMEKIT_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/base/zip_test_support.cpp)
  target_include_directories(gamekit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/base)
  target_link_libraries(gamekit_tests PRIVATE tovellark_release_packing GTest::gtest_main)
  target_compile_definitions(gamekit_tests PRIVATE
    TOV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TOV_RELEASE_PACKER="$<TARGET_FILE:release_packer>")
  add_dependencies(gamekit_tests release_packer)
  include(GoogleTest)
  gtest_discover_tests(gamekit_tests DISCOVERY_TIMEOUT 60)
endif()
