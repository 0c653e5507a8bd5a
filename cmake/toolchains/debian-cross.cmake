# Shared part of the Debian cross toolchain files: the including file sets
# APKSCAN_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and APKSCAN_CROSS_QEMU.
#
# Debian's cross compilers search the multiarch folders themselves
# (/usr/lib/<triplet>, /usr/include/<triplet>) and take their C library from
# /usr/<triplet>; there is no separate sysroot to point CMake at.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${APKSCAN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${APKSCAN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${APKSCAN_CROSS_TRIPLET})

# ctest (and gtest_discover_tests at build time) run each test program under
# user-mode emulation, with the loader and the C library of the cross
# toolchain, the ones the programs were linked against, from /usr/<triplet>.
# The search path must name that folder first: otherwise the loader from
# /usr/<triplet>/lib finds, through the host's /etc/ld.so.cache, the multiarch
# libc6:<arch> in /lib/<triplet>, which is a different build of the C library.
# A loader and a C library of two builds do not agree on their shared state:
# there the first pthread_create hangs (aarch64) or crashes (armhf).
# The other libraries (zlib, BoringSSL's libcrypto.so.0) come from the
# multiarch folders, through the cache and the build's run path.
#
# APKSCAN_QEMU_USER tells the one test that cannot run under qemu-user that it
# is there (MalwareDbFileTest.BodyInflatingPastTheLargestBufferIsRefused, whose
# source says why); nothing else reads it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${APKSCAN_CROSS_QEMU} -L /usr/${APKSCAN_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${APKSCAN_CROSS_TRIPLET}/lib -E APKSCAN_QEMU_USER=1)
