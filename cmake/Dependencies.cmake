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

# jni.h for the native methods: from the NDK sysroot on Android, else from the
# JDK that javac belongs to (only the headers are needed to build the library).
find_path(APKSCAN_JNI_INCLUDE_DIR jni.h)
if(NOT APKSCAN_JNI_INCLUDE_DIR)
  find_program(APKSCAN_JAVAC javac)
  if(APKSCAN_JAVAC)
    get_filename_component(_javac_real ${APKSCAN_JAVAC} REALPATH)
    get_filename_component(_jdk_home ${_javac_real} DIRECTORY)
    get_filename_component(_jdk_home ${_jdk_home} DIRECTORY)
  endif()
  find_path(APKSCAN_JNI_INCLUDE_DIR jni.h
    PATHS ${_jdk_home}/include $ENV{JAVA_HOME}/include /usr/lib/jvm/default-java/include
    NO_DEFAULT_PATH)
endif()
if(NOT APKSCAN_JNI_INCLUDE_DIR)
  message(FATAL_ERROR "jni.h not found (install openjdk-17-jdk-headless, or set APKSCAN_JNI_INCLUDE_DIR)")
endif()
set(APKSCAN_JNI_INCLUDE_DIRS ${APKSCAN_JNI_INCLUDE_DIR})
if(EXISTS ${APKSCAN_JNI_INCLUDE_DIR}/linux)
  list(APPEND APKSCAN_JNI_INCLUDE_DIRS ${APKSCAN_JNI_INCLUDE_DIR}/linux)
endif()
