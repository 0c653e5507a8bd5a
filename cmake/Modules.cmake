# One static library per folder, so that each layer builds and tests on its
# own. Sources are picked up by folder; calls run downwards only, and the
# include paths say so: a layer's library sees its own folder and, through its
# link dependencies, the folders of the layers below it, never the source root.
# Each folder gets an include root of its own under the build tree, holding a
# link to that folder alone under its usual name, so that "package/zip/x.h"
# keeps its spelling while "scanner/x.h" from package/ is no such file.
set(APKSCAN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(APKSCAN_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
set(APKSCAN_MODULES)

function(apkscan_module name dir)
  cmake_parse_arguments(M "INTERFACE" "" "DEPS" ${ARGN})
  set(_root ${APKSCAN_LAYER_ROOTS}/${name})
  get_filename_component(_parent ${_root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${_root}/${dir} RESULT _linked SYMBOLIC)
  if(NOT _linked EQUAL 0)
    # A host without symbolic links (a Windows NDK host without the right)
    # still builds, from the source root, without the layer check.
    message(WARNING "no include root for ${dir} (${_linked}): layers not enforced")
    set(_root ${CMAKE_SOURCE_DIR})
  endif()
  set(_src)
  if(NOT M_INTERFACE)
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  endif()
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${_root})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    apkscan_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_root})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  set(APKSCAN_MODULES ${APKSCAN_MODULES} ${name} PARENT_SCOPE)
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/scanner/format_keys_config.h.in
               ${APKSCAN_GENERATED_DIR}/scanner/format_keys_config.h @ONLY)

apkscan_module(apkscan_primitives primitives        DEPS ZLIB::ZLIB)
# The codec's input stream reads over the bounded cursor of primitives/, the
# lowest layer.
apkscan_module(apkscan_codec      codec             DEPS apkscan_primitives)
apkscan_module(apkscan_records    records           DEPS apkscan_codec)
apkscan_module(apkscan_zip        package/zip       DEPS apkscan_primitives ZLIB::ZLIB Threads::Threads)
apkscan_module(apkscan_dex        package/dex       DEPS apkscan_primitives ZLIB::ZLIB)
apkscan_module(apkscan_manifest   package/manifest  DEPS apkscan_primitives)
apkscan_module(apkscan_signature  package/signature DEPS apkscan_primitives boringssl_crypto)
apkscan_module(apkscan_package    package           DEPS apkscan_zip apkscan_dex apkscan_manifest apkscan_signature apkscan_primitives)
apkscan_module(apkscan_scanner    scanner           DEPS apkscan_package apkscan_records apkscan_codec apkscan_primitives)
# The key settings written at configure time belong to the scanner alone.
target_include_directories(apkscan_scanner PRIVATE ${APKSCAN_GENERATED_DIR})

# Everything below the Java boundary: what tests, fuzz targets and benchmarks link.
add_library(apkscan_core INTERFACE)
target_link_libraries(apkscan_core INTERFACE
  apkscan_scanner apkscan_package apkscan_zip apkscan_dex apkscan_manifest
  apkscan_signature apkscan_records apkscan_codec apkscan_primitives)

# The shared library the Java host loads, under its exact file name.
# jni/ stands on the scanner, the records and the codec, and is the only
# folder that sees jni.h.
file(GLOB APKSCAN_JNI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/jni/*.cc)
add_library(apkscan SHARED ${APKSCAN_JNI_SOURCES})
apkscan_warnings(apkscan)
apkscan_module(apkscan_jni jni INTERFACE DEPS apkscan_scanner apkscan_records apkscan_codec)
target_include_directories(apkscan PRIVATE ${APKSCAN_JNI_INCLUDE_DIRS})
target_link_libraries(apkscan PRIVATE apkscan_jni)
# The library file name carries the project version: libapkscan-<VERSION>.so,
# the name the Java host loads (java/CMakeLists.txt writes the same name into it).
set(APKSCAN_LIBRARY_NAME apkscan-${PROJECT_VERSION})
set_target_properties(apkscan PROPERTIES
  OUTPUT_NAME ${APKSCAN_LIBRARY_NAME}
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

# The ZIP, DEX, binary XML and signature readers, the APK archive, the codec
# and the scanner take their lengths and offsets from hostile files: every
# narrowing or change of sign there is written out.
foreach(_reader apkscan_codec apkscan_zip apkscan_dex apkscan_manifest apkscan_signature apkscan_package apkscan_scanner)
  apkscan_conversion_warnings(${_reader})
endforeach()
