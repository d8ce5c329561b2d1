# Warnings as errors for the project's own targets.
function(kestova_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
