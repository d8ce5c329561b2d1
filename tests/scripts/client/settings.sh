# Sourced by the script tests: what every client build shares.
#
#   client_settings <build dir> <name>
#
# sets client_cc, client_cxx and client_flags (the compilers and sanitizer
# flags of the build folder under test, so that a client is built as the
# library was), client_cmake (the options that configure a client project
# with them) and work, a new scratch folder kestova-<name>-XXXXXX that is
# removed when the script exits.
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
  client_cmake=(
    -DCMAKE_C_COMPILER="$client_cc" -DCMAKE_CXX_COMPILER="$client_cxx"
    -DCMAKE_C_FLAGS="$client_flags" -DCMAKE_CXX_FLAGS="$client_flags"
    -DCMAKE_EXE_LINKER_FLAGS="$client_flags" -DCMAKE_SHARED_LINKER_FLAGS="$client_flags"
  )
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-$2-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
