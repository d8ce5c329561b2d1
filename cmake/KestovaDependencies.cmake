# zlib and minizip from the system, as imported targets ZLIB::ZLIB and
# minizip::minizip. Also installed with the package config, so clients find
# them the same way.
find_package(ZLIB REQUIRED)

if(NOT TARGET minizip::minizip)
  find_path(KESTOVA_MINIZIP_INCLUDE_DIR minizip/unzip.h)
  find_library(KESTOVA_MINIZIP_LIBRARY NAMES minizip)
  if(NOT KESTOVA_MINIZIP_INCLUDE_DIR OR NOT KESTOVA_MINIZIP_LIBRARY)
    message(FATAL_ERROR "minizip not found (Debian: apt-get install libminizip-dev)")
  endif()
  add_library(minizip::minizip UNKNOWN IMPORTED)
  set_target_properties(minizip::minizip PROPERTIES
    IMPORTED_LOCATION "${KESTOVA_MINIZIP_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KESTOVA_MINIZIP_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
