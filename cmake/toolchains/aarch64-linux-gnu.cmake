# A cross build for 64-bit ARM, the phones' processor, with Debian's cross
# toolchain and the arm64 libraries installed beside the host's (multiarch:
# scripts/setup installs both). Its programs run here under qemu's user-mode
# emulator, named explicitly, as a machine may have no binfmt registration.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and package files come from the multiarch folders
# (/usr/lib/aarch64-linux-gnu); programs such as ffmpeg from the host.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")
# "-L /": the arm64 loader and libraries sit in their multiarch places under
# the host's root (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu),
# not in the cross toolchain's /usr/aarch64-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)
