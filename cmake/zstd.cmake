# Zstandard for the kit's release deltas. Natively the packer makes deltas and the tests apply
# them: Debian's libzstd-dev. For Windows Debian packages no libzstd, so the decoder alone is
# compiled here from Debian's own source package of libzstd (scripts/install-deps.sh fetches it,
# checksums verified by apt, outside every checkout); nothing of it is part of this repository.
# The Windows packer therefore cannot make deltas (see tools/release_packer/release_delta.h).
if(WIN32)
  set(TOV_ZSTD_SOURCE_VERSION 1.5.4+dfsg2-5)
  if(DEFINED ENV{TOV_DEPS_DIR})
    set(tov_deps_dir $ENV{TOV_DEPS_DIR})
  else()
    set(tov_deps_dir /var/cache/tovellark)
  endif()
  set(TOV_ZSTD_SOURCE_DIR ${tov_deps_dir}/libzstd-${TOV_ZSTD_SOURCE_VERSION} CACHE PATH
    "Debian's source of libzstd ${TOV_ZSTD_SOURCE_VERSION}, as scripts/install-deps.sh unpacks it")
  if(NOT EXISTS ${TOV_ZSTD_SOURCE_DIR}/lib/zstd.h)
    message(FATAL_ERROR "No source of libzstd ${TOV_ZSTD_SOURCE_VERSION} in ${TOV_ZSTD_SOURCE_DIR}: "
      "run scripts/install-deps.sh (or set TOV_ZSTD_SOURCE_DIR)")
  endif()
  set(zstd_lib ${TOV_ZSTD_SOURCE_DIR}/lib)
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
