# Warnings as errors for the project's own targets, with gcc and clang alike.
# KESTOVA_WERROR=OFF keeps the warnings but lets a build through them: for a
# packager's newer compiler, or to see every warning of a build at once.
option(KESTOVA_WERROR "Treat the project's own warnings as errors" ON)

function(kestova_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KESTOVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
