# Every third-party library comes from the distribution (see scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# ALSA's own error messages are routed into the log (SDL opens ALSA itself).
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
# Line breaking by the Unicode rules (ICU) and right-to-left text (FriBidi):
# well-kept libraries of the Unicode algorithms that SDL_ttf leaves to its
# callers, both in every arm64 and amd64 build of the distribution.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# SHA-256 and MD5 for checking downloads against their digests: OpenSSL's,
# which libcurl links already.
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libyuv (no pkg-config file in Debian): turning planar video pictures.
find_path(LIBYUV_INCLUDE_DIR libyuv/rotate.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(libyuv::libyuv UNKNOWN IMPORTED)
set_target_properties(libyuv::libyuv PROPERTIES IMPORTED_LOCATION ${LIBYUV_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LIBYUV_INCLUDE_DIR})
find_package(nlohmann_json 3.10 REQUIRED)

if(POMLARO_BUILD_TESTS OR POMLARO_BUILD_TOOLS OR POMLARO_BUILD_BENCH)
  # cpp-httplib for the loopback servers of the tools and tests. Debian ships
  # it split into a header and a compiled library, built with TLS and
  # compression support; its pkg-config file gives the matching defines
  # (they change the class layouts), so both come from there.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(httplib_headers INTERFACE)
  target_link_libraries(httplib_headers INTERFACE PkgConfig::HTTPLIB Threads::Threads)
endif()
if(POMLARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(POMLARO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

find_program(FFMPEG_EXECUTABLE ffmpeg REQUIRED)
