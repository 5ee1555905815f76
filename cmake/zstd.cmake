# Zstandard for the kit's release deltas. Natively the packer makes deltas and the tests apply
# them: Debian's libzstd-dev. For Windows Debian packages no libzstd, so the decoder alone is
# compiled here from Debian's own source package of libzstd (scripts/install-deps.sh fetches it,
# checksums verified by apt, outside every checkout); nothing of it is part of this repository.
# It is the source of the installed libzstd-dev's very version, security updates included, so that
# the Windows kit and the native packer run the same code; after an update of the package, the
# next configure takes the new source (install-deps.sh fetches it).
# The Windows packer therefore cannot make deltas (see tools/release_packer/release_delta.h).
if(WIN32)
  set(TOV_ZSTD_SOURCE_DIR "" CACHE PATH
    "Debian's source of libzstd; empty: the one of the installed libzstd-dev, as scripts/install-deps.sh unpacks it")
  # A studio's release build sets this, so that it can never ship a decoder from a stand-in source.
  option(TOV_ZSTD_REQUIRE_INSTALLED_SOURCE
    "Fail the configure, rather than warn, when libzstd's source is a stand-in for the installed version's" OFF)
  set(tov_zstd_source_dir ${TOV_ZSTD_SOURCE_DIR})
  if(NOT tov_zstd_source_dir)
    execute_process(COMMAND dpkg-query -W -f=\${Version} libzstd-dev
      OUTPUT_VARIABLE tov_zstd_version RESULT_VARIABLE tov_dpkg_failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(tov_dpkg_failed OR NOT tov_zstd_version)
      message(FATAL_ERROR "No libzstd-dev installed (dpkg-query): run scripts/install-deps.sh "
        "(or set TOV_ZSTD_SOURCE_DIR)")
    endif()
    if(DEFINED ENV{TOV_DEPS_DIR})
      set(tov_deps_dir $ENV{TOV_DEPS_DIR})
    else()
      set(tov_deps_dir /var/cache/tovellark)
    endif()
    set(tov_zstd_source_dir ${tov_deps_dir}/libzstd-${tov_zstd_version})
    # The source that install-deps.sh fetched instead, when the archive would not serve this one.
    set(tov_zstd_stand_in ${tov_deps_dir}/libzstd-${tov_zstd_version}.stand-in)
    if(NOT EXISTS ${tov_zstd_source_dir}/lib/zstd.h AND EXISTS ${tov_zstd_stand_in})
      file(STRINGS ${tov_zstd_stand_in} tov_zstd_stand_in_version LIMIT_COUNT 1)
      if(TOV_ZSTD_REQUIRE_INSTALLED_SOURCE)
        set(tov_stand_in_severity FATAL_ERROR)
      else()
        set(tov_stand_in_severity WARNING)
      endif()
      message(${tov_stand_in_severity} "The source of libzstd ${tov_zstd_version} (the installed libzstd-dev) could not be "
        "fetched: the Windows kit's Zstandard decoder is built from libzstd ${tov_zstd_stand_in_version}, "
        "not the code the native packer runs. Run scripts/install-deps.sh again once the archive serves it.")
      set(tov_zstd_source_dir ${tov_deps_dir}/libzstd-${tov_zstd_stand_in_version})
    endif()
  endif()
  if(NOT EXISTS ${tov_zstd_source_dir}/lib/zstd.h)
    message(FATAL_ERROR "No source of libzstd ${tov_zstd_version} in ${tov_zstd_source_dir}: "
      "run scripts/install-deps.sh (or set TOV_ZSTD_SOURCE_DIR)")
  endif()
  message(STATUS "Zstandard decoder from ${tov_zstd_source_dir}")
  set(zstd_lib ${tov_zstd_source_dir}/lib)
  add_library(tov_zstd_decoder STATIC
    ${zstd_lib}/common/debug.c ${zstd_lib}/common/entropy_common.c ${zstd_lib}/common/error_private.c
    ${zstd_lib}/common/fse_decompress.c ${zstd_lib}/common/xxhash.c ${zstd_lib}/common/zstd_common.c
    ${zstd_lib}/decompress/huf_decompress.c ${zstd_lib}/decompress/zstd_ddict.c
    ${zstd_lib}/decompress/zstd_decompress.c ${zstd_lib}/decompress/zstd_decompress_block.c)
  # The assembly loop is written for ELF and Mach-O; older formats and dictionaries are not needed.
  target_compile_definitions(tov_zstd_decoder PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
  # Another project's code: built as its makers build it, its warnings are not ours to fix.
  target_compile_options(tov_zstd_decoder PRIVATE -w)
  target_include_directories(tov_zstd_decoder SYSTEM PUBLIC $<BUILD_INTERFACE:${zstd_lib}>)
  set_target_properties(tov_zstd_decoder PROPERTIES EXPORT_NAME zstd_decoder)
  set(TOV_ZSTD_TARGET tov_zstd_decoder)
else()
  find_package(zstd 1.5 REQUIRED CONFIG)
  if(TARGET zstd::libzstd_shared)
    set(TOV_ZSTD_TARGET zstd::libzstd_shared)
  else()
    set(TOV_ZSTD_TARGET zstd::libzstd_static)
  endif()
endif()
