# Tests of a Windows build, run under wine by tools/windows/wine-run.sh (headless, the build tree's own
# wine prefix, the program's exit code).
#   zvx_add_wine_test(NAME TARGET [DISPLAY] [OWN_PREFIX] [WINDOWS VERSION] [TEST_SERVERS HOST_PROGRAM]
#                     [ARGS...])
# registers TARGET (an executable target of this build) as test NAME, labelled "wine". Extra arguments
# go to the program; the working folder is the target's output folder. DISPLAY runs it on an X server of
# its own (Xvfb) and in a prefix of its own, so that its windows are real X windows; WINDOWS runs it in a
# prefix of its own that plays that Windows version (win7, win10...). OWN_PREFIX runs it in a prefix of its own
# (a fresh copy of the booted template each run): for a program that changes machine-wide state, such as the
# machine's values in the registry, which the programs sharing a prefix would see. With TEST_SERVERS the program runs
# while the native test server host runs (tools/windows/with-test-servers.sh), which serves its HttpServers.
set(ZVX_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
get_filename_component(ZVX_WINE_RUN "${ZVX_WINE_RUN}" ABSOLUTE)
set(ZVX_WITH_TEST_SERVERS "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/with-test-servers.sh")
get_filename_component(ZVX_WITH_TEST_SERVERS "${ZVX_WITH_TEST_SERVERS}" ABSOLUTE)
set(ZVX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the Windows tests run in")

function(zvx_add_wine_test name target)
  cmake_parse_arguments(W "DISPLAY;OWN_PREFIX" "WINDOWS;TEST_SERVERS" "" ${ARGN})
  set(prefix "${ZVX_WINEPREFIX}")
  set(run "${ZVX_WINE_RUN}")
  if(W_WINDOWS)
    set(prefix "${ZVX_WINEPREFIX}-${W_WINDOWS}")
    list(APPEND run --windows ${W_WINDOWS})
  endif()
  if(W_OWN_PREFIX)
    set(prefix "${ZVX_WINEPREFIX}-${name}")
    list(APPEND run --fresh)
  endif()
  if(W_DISPLAY)
    # A prefix of the test's own: the first program of a prefix fixes the display its wine server draws on.
    set(prefix "${ZVX_WINEPREFIX}-${name}")
    list(APPEND run --xvfb)
  endif()
  if(W_TEST_SERVERS)
    list(PREPEND run "${ZVX_WITH_TEST_SERVERS}" "${W_TEST_SERVERS}")
  endif()
  add_test(NAME ${name} COMMAND ${run} "$<TARGET_FILE:${target}>" ${W_UNPARSED_ARGUMENTS}
           WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  # A program that hangs, or leaves a process in a shared prefix, fails in minutes rather than holding the run.
  set_tests_properties(${name} PROPERTIES LABELS wine TIMEOUT 300
                       ENVIRONMENT "ZVX_WINEPREFIX=${prefix};ZVX_WINE_TEMPLATE=${ZVX_WINEPREFIX}-template")
endfunction()
