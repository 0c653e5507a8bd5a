find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# BoringSSL as Debian ships it for the Android tools: headers under
# /usr/include/android, the library in the multiarch android/ folder.
# An NDK build passes BORINGSSL_INCLUDE_DIR and BORINGSSL_CRYPTO_LIBRARY.
find_path(BORINGSSL_INCLUDE_DIR openssl/bytestring.h
  PATHS /usr/include/android NO_DEFAULT_PATH)
find_path(BORINGSSL_INCLUDE_DIR openssl/bytestring.h)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_bssl_hint /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
endif()
find_library(BORINGSSL_CRYPTO_LIBRARY NAMES crypto
  PATHS ${_bssl_hint} NO_DEFAULT_PATH)
if(NOT BORINGSSL_INCLUDE_DIR OR NOT BORINGSSL_CRYPTO_LIBRARY)
  message(FATAL_ERROR "BoringSSL not found (install android-libboringssl-dev, or set BORINGSSL_INCLUDE_DIR and BORINGSSL_CRYPTO_LIBRARY)")
endif()
add_library(boringssl_crypto UNKNOWN IMPORTED)
set_target_properties(boringssl_crypto PROPERTIES
  IMPORTED_LOCATION ${BORINGSSL_CRYPTO_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${BORINGSSL_INCLUDE_DIR})

if(APKSCAN_JAVA)
  find_package(JNI)
endif()
