# The install folders. On Debian the libraries, kestova.pc and the CMake
# package go into the multiarch folder (lib/x86_64-linux-gnu), where the
# distribution's own libraries are and where the packages must put them;
# elsewhere, or when the triplet cannot be found, into plain lib. A
# CMAKE_INSTALL_LIBDIR given on the command line wins, and a project that
# includes this tree with add_subdirectory keeps its own choice.
option(KESTOVA_DEBIAN_MULTIARCH "Install libraries into Debian's multiarch folder when building on Debian" ON)

if(KESTOVA_TOP_LEVEL AND KESTOVA_DEBIAN_MULTIARCH AND NOT DEFINED CMAKE_INSTALL_LIBDIR
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(KESTOVA_MULTIARCH "")
  find_program(KESTOVA_DPKG_ARCHITECTURE dpkg-architecture)
  mark_as_advanced(KESTOVA_DPKG_ARCHITECTURE)
  if(KESTOVA_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${KESTOVA_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH
      OUTPUT_VARIABLE KESTOVA_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT KESTOVA_MULTIARCH)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch
      OUTPUT_VARIABLE KESTOVA_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(KESTOVA_MULTIARCH)
    set(CMAKE_INSTALL_LIBDIR "lib/${KESTOVA_MULTIARCH}" CACHE PATH "Object code libraries (lib)")
  endif()
endif()

include(GNUInstallDirs)
