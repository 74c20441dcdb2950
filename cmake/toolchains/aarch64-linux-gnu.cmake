# Linux on 64-bit ARM, built on an x86-64 Debian machine:
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# The compiler is Debian's cross compiler (g++-aarch64-linux-gnu); the libraries the build
# links are Debian's arm64 packages, installed beside the machine's own ones in the
# multiarch folders (/usr/lib/aarch64-linux-gnu; scripts/install-deps.sh adds the arm64
# architecture and installs them). Programs of the build run in the aarch64 user-mode
# emulator: the tests (ctest) and the programs that write the LV2 bundles' descriptions.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FX_CROSS_TRIPLET aarch64-linux-gnu)

find_program(fx_cross_cxx ${FX_CROSS_TRIPLET}-g++)
if(NOT fx_cross_cxx)
  message(FATAL_ERROR "${FX_CROSS_TRIPLET}-g++ not found: install g++-aarch64-linux-gnu (scripts/install-deps.sh)")
endif()
set(CMAKE_CXX_COMPILER ${fx_cross_cxx})

# find_library, find_path and find_package look in the arm64 multiarch folders
# (/usr/lib/aarch64-linux-gnu, its cmake/ configurations) and never in the machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE ${FX_CROSS_TRIPLET})
# pkg-config reads the arm64 packages' descriptions only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${FX_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The emulator runs the build's programs with the arm64 packages' own loader and C library
# (libc6:arm64, /lib/ld-linux-aarch64.so.1), the ones the linked libraries came with: the
# cross compiler's copy in /usr/aarch64-linux-gnu may be of another release than the C
# library the loader would then take from the multiarch folder, so `-L /`, not that prefix.
find_program(fx_qemu_aarch64 qemu-aarch64)
if(NOT fx_qemu_aarch64)
  message(FATAL_ERROR "qemu-aarch64 not found: install qemu-user (scripts/install-deps.sh)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${fx_qemu_aarch64} -L /)
