# The library, libvandic, static and shared: the reader, the pass and the
# writers the tool uses, with the C functions of include/vandic/vandic.h as
# its face (lib/vandic.cpp), installed with its CMake package files, so
# that another project's find_package(vandic) gives vandic::vandic (the
# shared library) and vandic::vandic_static. Included by CMakeLists.txt
# once everything vandic_core holds is known.
#
# vandic_core is the static library, and the tool links it as it always
# has: its start-up loads nothing more. It is built as position-independent
# code, so that the shared library and the Python module can take its
# members, with only the C functions visible outside a shared object.
set_target_properties(vandic_core PROPERTIES
  OUTPUT_NAME vandic
  EXPORT_NAME vandic_static
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set(VANDIC_PUBLIC_HEADERS
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(vandic_core PUBLIC ${VANDIC_PUBLIC_HEADERS})

# The shared library: the C functions, built again here, and the members of
# the static library they need; like the tool it is linked to none of the
# picture libraries, and loads each when a conversion first meets its kind
# (picture/library.h). It shows the C functions alone (lib/vandic.map). Every symbol it needs is
# found when it is linked, but in the sanitizer and fuzzing builds, whose
# runtimes the program brings.
add_library(vandic_shared SHARED lib/vandic.cpp)
target_link_libraries(vandic_shared PRIVATE vandic_core)
target_include_directories(vandic_shared PUBLIC ${VANDIC_PUBLIC_HEADERS})
target_compile_definitions(vandic_shared PRIVATE VANDIC_VERSION="${PROJECT_VERSION}")
set_target_properties(vandic_shared PROPERTIES
  OUTPUT_NAME vandic
  EXPORT_NAME vandic
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(vandic_shared PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/lib/vandic.map)
set_property(TARGET vandic_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/lib/vandic.map)
if(NOT VANDIC_SANITIZE AND NOT VANDIC_FUZZ AND NOT VANDIC_COVERAGE)
  target_link_options(vandic_shared PRIVATE -Wl,--no-undefined)
endif()

# --- Installation: the libraries, the header and the package files --------
include(CMakePackageConfigHelpers)
set(VANDIC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandic)
install(TARGETS vandic_core vandic_shared EXPORT vandicTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES include/vandic/vandic.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vandic
        COMPONENT library)
install(EXPORT vandicTargets NAMESPACE vandic:: DESTINATION ${VANDIC_CMAKE_DIR}
        COMPONENT library)
configure_package_config_file(lib/vandicConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vandicConfig.cmake INSTALL_DESTINATION ${VANDIC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vandicConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vandicConfig.cmake ${PROJECT_BINARY_DIR}/vandicConfigVersion.cmake
        DESTINATION ${VANDIC_CMAKE_DIR} COMPONENT library)
