# Tests of a Windows build, run under wine by tools/windows/wine-run.sh (headless, the build tree's own
# wine prefix, the program's exit code).
#   zvx_add_wine_test(NAME TARGET [TEST_SERVERS HOST_PROGRAM] [ARGS...])
# registers TARGET (an executable target of this build) as test NAME, labelled "wine". Extra arguments
# go to the program; the working folder is the target's output folder. With TEST_SERVERS the program runs
# while the native test server host runs (tools/windows/with-test-servers.sh), which serves its HttpServers.
set(ZVX_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
get_filename_component(ZVX_WINE_RUN "${ZVX_WINE_RUN}" ABSOLUTE)
set(ZVX_WITH_TEST_SERVERS "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/with-test-servers.sh")
get_filename_component(ZVX_WITH_TEST_SERVERS "${ZVX_WITH_TEST_SERVERS}" ABSOLUTE)
set(ZVX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the Windows tests run in")

function(zvx_add_wine_test name target)
  cmake_parse_arguments(W "" "TEST_SERVERS" "" ${ARGN})
  set(command "${ZVX_WINE_RUN}" "$<TARGET_FILE:${target}>" ${W_UNPARSED_ARGUMENTS})
  if(W_TEST_SERVERS)
    list(PREPEND command "${ZVX_WITH_TEST_SERVERS}" "${W_TEST_SERVERS}")
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
  set_tests_properties(${name} PROPERTIES LABELS wine ENVIRONMENT "ZVX_WINEPREFIX=${ZVX_WINEPREFIX}")
endfunction()
