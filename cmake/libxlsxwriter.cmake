# libxlsxwriter, which writes edid-report's workbooks, as the target `edid_xlsxwriter`.
#
# Host build: Debian's libxlsxwriter-dev. Windows build: the same version compiled here from
# Debian's source package (scripts/fetch-sources puts it in build/deps/libxlsxwriter), as a static
# library linked with Debian's zlib for mingw-w64 (libz-mingw-w64-dev), also static, so that
# edid-report.exe stays one file that needs no DLL beside it. Only the library's own sources are
# built: no tests, examples or install rules.

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
  add_library(edid_xlsxwriter INTERFACE)
  target_link_libraries(edid_xlsxwriter INTERFACE PkgConfig::XLSXWRITER)
  return()
endif()

set(EDID_REPORT_XLSXWRITER_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/libxlsxwriter"
    CACHE PATH "libxlsxwriter's source, as scripts/fetch-sources leaves it")
set(lxw "${EDID_REPORT_XLSXWRITER_SOURCE}")
if(NOT EXISTS "${lxw}/include/xlsxwriter.h")
  message(FATAL_ERROR "libxlsxwriter's source is not in ${lxw}: run scripts/setup")
endif()
set(mingw_zlib "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")
if(NOT EXISTS "${mingw_zlib}")
  message(FATAL_ERROR "${mingw_zlib} is missing: run scripts/setup (libz-mingw-w64-dev)")
endif()

file(GLOB lxw_sources "${lxw}/src/*.c")
add_library(edid_xlsxwriter STATIC
  ${lxw_sources}
  # minizip writes the zip container; tmpfileplus makes the temporary files in a folder we name
  # (the C library's tmpfile() would use the root of drive C:, which users may not write).
  "${lxw}/third_party/minizip/ioapi.c"
  "${lxw}/third_party/minizip/zip.c"
  "${lxw}/third_party/tmpfileplus/tmpfileplus.c"
)
# As the library's own build sets them for a static mingw build; no MD5 (it only tells repeated
# images apart, and no image is ever inserted).
target_compile_definitions(edid_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT USE_FILE32API USE_NO_MD5)
target_include_directories(edid_xlsxwriter SYSTEM PUBLIC "${lxw}/include")
target_include_directories(edid_xlsxwriter PRIVATE "${lxw}/include/xlsxwriter")
# Someone else's C code: compiled with its own warnings silenced (our -Werror stays on our code),
# and with the source folder's path mapped away, so that the release stays reproducible and holds
# no build path (the library's error macro names its source files).
set_property(TARGET edid_xlsxwriter PROPERTY COMPILE_OPTIONS
  -w -ffile-prefix-map=${lxw}/=libxlsxwriter/)
target_link_libraries(edid_xlsxwriter PUBLIC "${mingw_zlib}")
