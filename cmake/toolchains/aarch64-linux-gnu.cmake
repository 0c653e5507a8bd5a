# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# multiarch arm64 packages (zlib1g-dev:arm64, libgtest-dev:arm64,
# android-libboringssl:arm64). Test programs run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DBORINGSSL_CRYPTO_LIBRARY=/usr/lib/aarch64-linux-gnu/android/libcrypto.so.0 ...
set(APKSCAN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(APKSCAN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
