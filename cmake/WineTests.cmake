# Tests of a Windows build, run under wine by tools/windows/wine-run.sh (headless, the build tree's own
# wine prefix, the program's exit code).
#   zvx_add_wine_test(NAME TARGET [DISPLAY] [WINDOWS VERSION] [ARGS...])
# registers TARGET (an executable target of this build) as test NAME, labelled "wine". Extra arguments
# go to the program; the working folder is the target's output folder. DISPLAY runs it on an X server of
# its own (Xvfb), so that its windows are real X windows; WINDOWS runs it in a prefix of its own that plays
# that Windows version (win7, win10...).
set(ZVX_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
get_filename_component(ZVX_WINE_RUN "${ZVX_WINE_RUN}" ABSOLUTE)
set(ZVX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the Windows tests run in")

function(zvx_add_wine_test name target)
  cmake_parse_arguments(W "DISPLAY" "WINDOWS" "" ${ARGN})
  set(prefix "${ZVX_WINEPREFIX}")
  set(run "${ZVX_WINE_RUN}")
  if(W_WINDOWS)
    set(prefix "${ZVX_WINEPREFIX}-${W_WINDOWS}")
    list(APPEND run --windows ${W_WINDOWS})
  endif()
  if(W_DISPLAY)
    list(APPEND run --xvfb)
  endif()
  add_test(NAME ${name} COMMAND ${run} "$<TARGET_FILE:${target}>" ${W_UNPARSED_ARGUMENTS}
           WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  set_tests_properties(${name} PROPERTIES LABELS wine
                       ENVIRONMENT "ZVX_WINEPREFIX=${prefix};ZVX_WINE_TEMPLATE=${ZVX_WINEPREFIX}-template")
endfunction()
