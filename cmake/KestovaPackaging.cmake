# Installs the CMake package (find_package(Kestova CONFIG)) and kestova.pc.
include(CMakePackageConfigHelpers)

set(KESTOVA_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kestova")
set(KESTOVA_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(EXPORT KestovaTargets
  NAMESPACE Kestova::
  DESTINATION ${KESTOVA_CMAKE_INSTALL_DIR})

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/KestovaConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/KestovaConfig.cmake"
  INSTALL_DESTINATION ${KESTOVA_CMAKE_INSTALL_DIR})
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/KestovaConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/KestovaConfig.cmake"
  "${PROJECT_BINARY_DIR}/KestovaConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/KestovaDependencies.cmake"
  DESTINATION ${KESTOVA_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from its own location, so the installed tree
# can be moved and still be right wherever --prefix put it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "kestova.pc needs relative CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR")
endif()
file(RELATIVE_PATH KESTOVA_PC_TO_PREFIX
  "/prefix/${KESTOVA_PKGCONFIG_INSTALL_DIR}" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kestova.pc.in"
  "${PROJECT_BINARY_DIR}/kestova.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kestova.pc"
  DESTINATION ${KESTOVA_PKGCONFIG_INSTALL_DIR})
