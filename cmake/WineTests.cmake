# Tests of a Windows build, run under wine by tools/windows/wine-run.sh (headless, the build tree's own
# wine prefix, the program's exit code).
#   zvx_add_wine_test(NAME TARGET [ARGS...])
# registers TARGET (an executable target of this build) as test NAME, labelled "wine". Extra arguments
# go to the program; the working folder is the target's output folder.
set(ZVX_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
get_filename_component(ZVX_WINE_RUN "${ZVX_WINE_RUN}" ABSOLUTE)
set(ZVX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the Windows tests run in")

function(zvx_add_wine_test name target)
  add_test(NAME ${name} COMMAND "${ZVX_WINE_RUN}" "$<TARGET_FILE:${target}>" ${ARGN}
           WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  set_tests_properties(${name} PROPERTIES LABELS wine ENVIRONMENT "ZVX_WINEPREFIX=${ZVX_WINEPREFIX}")
endfunction()
