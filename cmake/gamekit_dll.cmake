# gamekit.dll: the kit behind its C interface (src/gamekit_c/include/gamekit_c.h), for a game that
# cannot link the MinGW C++ library: one built as C, with Visual C++, or in an engine. It carries
# its C++ runtime inside (linked statically, as every Windows target here), exports the functions
# of gamekit.def and nothing else, and comes with libgamekit.dll.a, MinGW's import library.
#
#   Tovellark::gamekit_c   the DLL and its header, for a game's target_link_libraries
set(TOV_GAMEKIT_DEF ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/gamekit.def)
set(TOV_GAMEKIT_C_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/include/gamekit_c.h)
file(GLOB GAMEKIT_C_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/*.cpp)
add_library(tovellark_gamekit_c SHARED ${GAMEKIT_C_SOURCES} ${TOV_GAMEKIT_DEF})
add_library(Tovellark::gamekit_c ALIAS tovellark_gamekit_c)
set_target_properties(tovellark_gamekit_c PROPERTIES OUTPUT_NAME gamekit PREFIX "" IMPORT_PREFIX lib
  IMPORT_SUFFIX .dll.a EXPORT_NAME gamekit_c)
target_include_directories(tovellark_gamekit_c PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/src/gamekit_c/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_definitions(tovellark_gamekit_c PRIVATE GAMEKIT_C_BUILDING_DLL)
target_link_libraries(tovellark_gamekit_c PRIVATE tovellark_gamekit)
# Its symbols would only tell the kit's internals to whoever reads the file; the exports stay.
target_link_options(tovellark_gamekit_c PRIVATE -s)
tov_add_version_resource(TARGET tovellark_gamekit_c FILE_NAME gamekit.dll
  DESCRIPTION "Tovellark game developer's kit, C interface" FILE_TYPE VFT_DLL)

if(PROJECT_IS_TOP_LEVEL)
  # The sample game in C (examples/c-game), in the two versions that the end-to-end tests update
  # from and to. It is a console program so that the tests read what it prints.
  foreach(c_game_version 1.0.0 2.0.0)
    string(REPLACE "." "" suffix ${c_game_version})
    add_executable(CGame${suffix} ${CMAKE_CURRENT_SOURCE_DIR}/examples/c-game/c_game.c)
    target_compile_definitions(CGame${suffix} PRIVATE C_GAME_VERSION="${c_game_version}")
    set_target_properties(CGame${suffix} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_link_libraries(CGame${suffix} PRIVATE Tovellark::gamekit_c shell32)
  endforeach()
endif()

if(BUILD_TESTING)
  # The DLL's boundary called from C, under Wine, in a scratch folder of the build's.
  add_executable(c_interface_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit_c/c_interface_test.c)
  set_target_properties(c_interface_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_link_libraries(c_interface_test PRIVATE Tovellark::gamekit_c)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/c-interface-scratch)
  file(MAKE_DIRECTORY ${scratch})
  string(REPLACE "/" "\\" scratch_on_windows "Z:${scratch}")
  add_test(NAME c_interface COMMAND c_interface_test ${scratch_on_windows})
  # A game built against the 1.2 header (kept as it shipped, with its own test of that day) runs
  # against this DLL: the interface only grows.
  set(fixture_1_2 ${CMAKE_CURRENT_SOURCE_DIR}/tests/gamekit_c/fixtures/1.2)
  add_executable(c_interface_1_2_test ${fixture_1_2}/c_interface_test.c)
  set_target_properties(c_interface_1_2_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_include_directories(c_interface_1_2_test BEFORE PRIVATE ${fixture_1_2})
  target_link_libraries(c_interface_1_2_test PRIVATE Tovellark::gamekit_c)
  set(scratch_1_2 ${CMAKE_CURRENT_BINARY_DIR}/c-interface-1.2-scratch)
  file(MAKE_DIRECTORY ${scratch_1_2})
  string(REPLACE "/" "\\" scratch_1_2_on_windows "Z:${scratch_1_2}")
  add_test(NAME c_interface_1_2 COMMAND c_interface_1_2_test ${scratch_1_2_on_windows})
endif()
