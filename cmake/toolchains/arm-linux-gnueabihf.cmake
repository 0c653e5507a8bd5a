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
