# Warnings are on for our own code and the build stays clean of them.
set(APKSCAN_WARNINGS -Wall -Wextra)
function(apkscan_warnings target)
  target_compile_options(${target} PRIVATE ${APKSCAN_WARNINGS})
endfunction()
