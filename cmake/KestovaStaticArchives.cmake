# The static archives of zlib, minizip and libdeflate, as one interface
# target kestova_static_archives, for the kestova tool's static link. Debian
# ships all three in the -dev packages (libz.a, libminizip.a, libdeflate.a).
# The headers are the ones the shared build compiles against.
if(TARGET kestova_static_archives)
  return()
endif()

find_library(KESTOVA_ZLIB_ARCHIVE NAMES libz.a)
find_library(KESTOVA_MINIZIP_ARCHIVE NAMES libminizip.a)
find_library(KESTOVA_LIBDEFLATE_ARCHIVE NAMES libdeflate.a)
foreach(archive KESTOVA_ZLIB_ARCHIVE KESTOVA_MINIZIP_ARCHIVE KESTOVA_LIBDEFLATE_ARCHIVE)
  if(NOT ${archive})
    message(FATAL_ERROR "${archive}: not found. The static kestova tool needs libz.a, libminizip.a and "
      "libdeflate.a (Debian: zlib1g-dev, libminizip-dev, libdeflate-dev); -DKESTOVA_STATIC_TOOL=OFF links "
      "it with the shared libraries instead")
  endif()
endforeach()

add_library(kestova_static_archives INTERFACE)
target_include_directories(kestova_static_archives INTERFACE
  $<TARGET_PROPERTY:minizip::minizip,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:ZLIB::ZLIB,INTERFACE_INCLUDE_DIRECTORIES>)
# minizip calls zlib, so zlib comes after it.
target_link_libraries(kestova_static_archives INTERFACE
  ${KESTOVA_MINIZIP_ARCHIVE} ${KESTOVA_LIBDEFLATE_ARCHIVE} ${KESTOVA_ZLIB_ARCHIVE})
