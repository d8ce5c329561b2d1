# Sourced by the script tests: the compilers and sanitizer flags of the
# build folder under test, so that a client is built as the library was.
#
#   client_settings <build dir>   sets client_cc, client_cxx, client_flags
client_settings() {
  local cache=$1/CMakeCache.txt
  client_cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$cache")
  client_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  client_cc=${client_cc:-cc}
  client_cxx=${client_cxx:-c++}
  client_flags=""
  if grep -q '^KESTOVA_SANITIZE:BOOL=ON' "$cache"; then
    client_flags="-fsanitize=address,undefined"
  elif grep -q '^KESTOVA_TSAN:BOOL=ON' "$cache"; then
    client_flags="-fsanitize=thread"
  fi
}
