# Installs the CMake package (find_package(Kestova CONFIG)) and kestova.pc,
# and describes the Debian packages that `cpack -G DEB` makes from them:
#
#   libkestova1      component runtime: libKestova.so.1* and libLumbrel.so.1*
#   libkestova-dev   component dev: headers, the CMake package, kestova.pc and
#                    the libKestova.so / libLumbrel.so links
#   kestova-tools    component tools: the kestova command (with
#                    KESTOVA_BUILD_TOOLS), on its own when linked
#                    statically (KESTOVA_STATIC_TOOL)
#
# On Debian the libraries and the package files go into the multiarch
# folder, /usr/lib/<triplet> (see KestovaInstallDirs).
#
# The libraries' install() calls put them in runtime, with their .so links in
# dev; everything else defaults to dev (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME).
include(CMakePackageConfigHelpers)

set(KESTOVA_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kestova")
set(KESTOVA_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(EXPORT KestovaTargets
  NAMESPACE Kestova::
  DESTINATION ${KESTOVA_CMAKE_INSTALL_DIR}
  COMPONENT dev)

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
  DESTINATION ${KESTOVA_CMAKE_INSTALL_DIR}
  COMPONENT dev)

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
  DESTINATION ${KESTOVA_PKGCONFIG_INSTALL_DIR}
  COMPONENT dev)

# The Debian packages, for a top-level build only: a project that includes
# this tree with add_subdirectory packages itself.
if(NOT KESTOVA_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME kestova)
set(CPACK_PACKAGE_VENDOR "Kestova")
set(CPACK_PACKAGE_CONTACT "Kestova developers <kestova-dev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZIP archives, gzip data and CRC-32 for desktop applications")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET kestova)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
# <name>_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The runtime package is named after the ABI version, as Debian names shared
# libraries, so that two ABIs can be installed side by side.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libkestova${KESTOVA_SOVERSION}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The summary is the first line of each description; this is the rest.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "The shared libraries: libKestova writes and reads ZIP archives and inflates
gzip data over zlib, minizip and libdeflate; libLumbrel holds its string,
path and file functions.")
# dpkg-shlibdeps finds the packages of every library the two link
# (zlib1g, libminizip1, libdeflate0, libstdc++6, libc6...), with versions.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file and ldconfig on install, as for any Debian shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# zlib's and minizip's headers are part of Kestova's interface (KestovaConfig
# and kestova.pc ask for both); libdeflate stays inside the library.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkestova-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libkestova${KESTOVA_SOVERSION} (= ${CPACK_PACKAGE_VERSION}), zlib1g-dev, libminizip-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "The development files: headers, the CMake package (find_package(Kestova))
and kestova.pc for building against libKestova and libLumbrel.")

# The tool, apart so that installing it is a choice. Linked statically
# (KESTOVA_STATIC_TOOL), it needs the C library alone, which dpkg-shlibdeps
# finds; otherwise it needs exactly this build's libraries.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kestova-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find the project's own libraries, which no installed
# package holds: it reads them in the build tree (for the runtime package,
# libKestova needs libLumbrel; the shared tool's dependency on them is the
# one below, by version).
foreach(library Kestova Lumbrel)
  get_target_property(KESTOVA_LIBRARY_DIR ${library} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT KESTOVA_LIBRARY_DIR)
    get_target_property(KESTOVA_LIBRARY_DIR ${library} BINARY_DIR)
  endif()
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${KESTOVA_LIBRARY_DIR}")
endforeach()
if(NOT KESTOVA_STATIC_TOOL)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libkestova${KESTOVA_SOVERSION} (= ${CPACK_PACKAGE_VERSION})")
endif()
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "The kestova command: zip, unzip, list and test ZIP archives and inflate
gzip files, with a progress bar and Ctrl-C to cancel.")

include(CPack)
