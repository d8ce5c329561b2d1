#!/usr/bin/env bash
# The dynamic symbol table of libKestova.so against the library's own export
# list: every listed symbol present, the plain-C ones unmangled, and nothing
# else of the library's leaking out (no internals, no template instances, no
# vtable or destructor of Zipper, no copy of zlib or minizip).
# Arguments: source dir, binary dir, cmake command (unused here).
set -euo pipefail

binary_dir=$2
library=$(find "$binary_dir" -name 'libKestova.so' | head -n 1)
if [ -z "$library" ]; then
  echo "FAIL: libKestova.so not found below $binary_dir"
  exit 1
fi
library=$(readlink -f "$library")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# "type name" per defined dynamic symbol, version suffix dropped.
raw=$(nm -D --defined-only "$library" | awk '{ $1 = ""; sub(/^ /, ""); sub(/@.*/, ""); print }')
demangled=$(nm -D --defined-only -C "$library" | awk '{ $1 = ""; sub(/^ /, ""); sub(/@.*$/, ""); print }')

# --- plain C names: present under exactly this name, of this type ----------
plain_functions="unzAttach unzDetach fill_fopen_filefunc fopen_file_func fread_file_func
  fwrite_file_func ftell_file_func fseek_file_func fclose_file_func ferror_file_func"
for name in $plain_functions; do
  grep -qx "T $name" <<<"$raw" || fail "plain function $name is not exported as T $name"
done
for name in KestovaVersionString KestovaVersionNumber; do
  grep -qx "R $name" <<<"$raw" || fail "$name is not exported as read-only data under its plain name"
done

# The version text is 46 characters and its terminating zero; the number is
# a double.
sizes=$(nm -D --defined-only -S "$library")
size_of() { awk -v n="$1" '{ name = $4; sub(/@.*/, "", name); if (name == n) print $2 }' <<<"$sizes"; }
has_size() { local size; size=$(size_of "$1"); [ -n "$size" ] && [ "$((16#$size))" -eq "$2" ]; }
# clang's AddressSanitizer counts the red zone after a global in its symbol's
# size, so a sanitizer build of clang's is checked for the value's size at
# least.
cache="$binary_dir/CMakeCache.txt"
if grep -q '^KESTOVA_SANITIZE:BOOL=ON' "$cache" && grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$cache"; then
  has_size() { local size; size=$(size_of "$1"); [ -n "$size" ] && [ "$((16#$size))" -ge "$2" ]; }
fi
has_size KestovaVersionString 47 || fail "KestovaVersionString is not 47 bytes"
has_size KestovaVersionNumber 8 || fail "KestovaVersionNumber is not 8 bytes"

# --- the C++ interface, demangled --------------------------------------------
# count_distinct PATTERN: how many different symbols match.
count_distinct() { grep -E -- "$1" <<<"$demangled" | sort -u | wc -l; }
expect_members() {
  local class=$1
  shift
  for member in "$@"; do
    local found
    found=$(count_distinct "^T orvel::zip::$class::$member\(")
    [ "$found" -ge 1 ] || fail "orvel::zip::$class::$member is not exported"
  done
  :
}

[ "$(count_distinct '^T orvel::zip::Zipper::Zipper\(')" -eq 2 ] || fail "Zipper's two constructors are not both exported"
[ "$(count_distinct '^T orvel::zip::Zipper::AddBufferToZip\(')" -eq 2 ] || fail "both AddBufferToZip overloads must be exported"
expect_members Zipper OpenZip CloseZip Discard FileorFolder AddFileorFolderToZip IgnoreFile AddFileToZip CopyFileToZipArchive \
  SetBaseFolder

[ "$(count_distinct '^T orvel::zip::UnZipper::UnZipper\(')" -eq 2 ] || fail "UnZipper's two constructors are not both exported"
expect_members UnZipper '~UnZipper' Extract ExtractCurrentFile ExtractFile ExtractFileToBuffer \
  ExtractFileToOStream ExtractEntryToOStream ChangeFileDate UnZip ExtractOneFile Entries VisitEntries
grep -qE '^T orvel::zip::Error::message(\[abi:cxx11\])?\(\) const$' <<<"$demangled" || fail "orvel::zip::Error::message is not exported"

for function in ExtractGzippedBuffer ExtractGzippedFile CalculateCrc32; do
  grep -qE "^T orvel::zip::$function\(" <<<"$demangled" || fail "orvel::zip::$function is not exported"
done
grep -qE '^T filetime\(' <<<"$demangled" || fail "filetime is not exported"
grep -qx 'V typeinfo for orvel::zip::Zipper' <<<"$demangled" || fail "typeinfo for Zipper is not exported as a weak object"
grep -qx 'V typeinfo name for orvel::zip::Zipper' <<<"$demangled" || fail "typeinfo name for Zipper is not exported as a weak object"

# --- nothing else --------------------------------------------------------------
allowed='^(A KESTOVA_1'
allowed+='|[TR] ('"$(tr -s ' \n' '|' <<<"$plain_functions KestovaVersionString KestovaVersionNumber" | sed 's/^|//; s/|$//')"')'
allowed+='|T orvel::zip::Zipper::(Zipper|OpenZip|CloseZip|Discard|FileorFolder|AddFileorFolderToZip|IgnoreFile|AddFileToZip|AddBufferToZip|CopyFileToZipArchive|SetBaseFolder)\(.*'
allowed+='|T orvel::zip::UnZipper::(UnZipper|~UnZipper|Extract|ExtractCurrentFile|ExtractFile|ExtractFileToBuffer|ExtractFileToOStream|ExtractEntryToOStream|ChangeFileDate|UnZip|ExtractOneFile|Entries|VisitEntries)\(.*'
allowed+='|T orvel::zip::Error::message(\[abi:cxx11\])?\(\) const'
allowed+='|T orvel::zip::(ExtractGzippedBuffer|ExtractGzippedFile|CalculateCrc32)\(.*'
allowed+='|T filetime\(.*'
allowed+='|V typeinfo (name )?for orvel::zip::Zipper'
allowed+=')$'
extra=$(grep -vE "$allowed" <<<"$demangled" || true)
if [ -n "$extra" ]; then
  fail "exported beyond the list:"
  sed 's/^/    /' <<<"$extra"
fi

# Spelled out, since a broad pattern above could hide them.
grep -qE 'vtable for orvel::zip::Zipper' <<<"$demangled" && fail "Zipper's vtable is exported"
grep -qE 'orvel::zip::Zipper::~Zipper' <<<"$demangled" && fail "Zipper's destructor is exported"
grep -qE '_Z[^ ]*(unzAttach|unzDetach|fill_fopen_filefunc|_file_func|KestovaVersion)' <<<"$raw" &&
  fail "a plain-C name is exported mangled"

if [ "$failures" -ne 0 ]; then
  echo "$failures export check(s) failed for $library"
  exit 1
fi
echo "exports of $library: as listed"
