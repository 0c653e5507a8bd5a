# One static library per folder, so that each layer builds and tests on its
# own. Sources are picked up by folder; calls run downwards only.
set(APKSCAN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(APKSCAN_MODULES)

function(apkscan_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${APKSCAN_GENERATED_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    apkscan_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${APKSCAN_GENERATED_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  set(APKSCAN_MODULES ${APKSCAN_MODULES} ${name} PARENT_SCOPE)
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/scanner/format_keys_config.h.in
               ${APKSCAN_GENERATED_DIR}/scanner/format_keys_config.h @ONLY)

apkscan_module(apkscan_codec      codec)
apkscan_module(apkscan_records    records           DEPS apkscan_codec)
apkscan_module(apkscan_primitives primitives        DEPS ZLIB::ZLIB)
apkscan_module(apkscan_zip        package/zip       DEPS apkscan_primitives ZLIB::ZLIB Threads::Threads)
apkscan_module(apkscan_dex        package/dex       DEPS apkscan_primitives ZLIB::ZLIB)
apkscan_module(apkscan_manifest   package/manifest)
apkscan_module(apkscan_signature  package/signature DEPS apkscan_primitives boringssl_crypto)
apkscan_module(apkscan_package    package           DEPS apkscan_zip apkscan_dex apkscan_manifest apkscan_signature apkscan_primitives)
apkscan_module(apkscan_scanner    scanner           DEPS apkscan_package apkscan_records apkscan_codec apkscan_primitives)
# Readers of outside bytes checked for integer conversions.
apkscan_conversion_warnings(apkscan_manifest)

# Everything below the Java boundary: what tests, fuzz targets and benchmarks link.
add_library(apkscan_core INTERFACE)
target_link_libraries(apkscan_core INTERFACE
  apkscan_scanner apkscan_package apkscan_zip apkscan_dex apkscan_manifest
  apkscan_signature apkscan_records apkscan_codec apkscan_primitives)

# The shared library the Java host loads, under its exact file name.
file(GLOB APKSCAN_JNI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/jni/*.cc)
if(NOT APKSCAN_JNI_SOURCES)
  file(WRITE ${APKSCAN_GENERATED_DIR}/jni_placeholder.cc "// no native methods yet\n")
  set(APKSCAN_JNI_SOURCES ${APKSCAN_GENERATED_DIR}/jni_placeholder.cc)
endif()
add_library(apkscan SHARED ${APKSCAN_JNI_SOURCES})
apkscan_warnings(apkscan)
target_include_directories(apkscan PRIVATE ${CMAKE_SOURCE_DIR} ${APKSCAN_GENERATED_DIR})
target_include_directories(apkscan PRIVATE ${APKSCAN_JNI_INCLUDE_DIRS})
target_link_libraries(apkscan PRIVATE apkscan_core)
set_target_properties(apkscan PROPERTIES
  OUTPUT_NAME apkscan-1.3.0
  PREFIX lib
  SUFFIX .so
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(apkscan PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/jni/exports.map)
if(NOT APKSCAN_SANITIZE)
  # The sanitizer runtimes come from the host process, so only the plain build
  # can insist that every symbol is resolved at link time.
  target_link_options(apkscan PRIVATE -Wl,--no-undefined)
endif()
set_property(TARGET apkscan APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/jni/exports.map)
