# 32-bit ARM Linux, hard-float (armhf), with Debian's cross compiler
# (g++-arm-linux-gnueabihf) and the multiarch armhf packages (zlib1g-dev:armhf,
# libgtest-dev:armhf, android-libboringssl:armhf). Test programs run under
# qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
#         -DBORINGSSL_CRYPTO_LIBRARY=/usr/lib/arm-linux-gnueabihf/android/libcrypto.so.0 ...
set(APKSCAN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(APKSCAN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes on every std::vector iterator passed by value that its argument
# passing changed in GCC 7.1; the whole program is built by one compiler, so
# the note says nothing about this build.
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -Wno-psabi")
