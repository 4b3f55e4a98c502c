# Runs the Windows test programs under Wine: the prefix is made at build time,
# and one Wine server is kept up for the whole test run.
#
# A server (and the Wine services it starts) that a test program starts itself
# inherits the test's output pipes, and ctest then waits seconds for every test
# until they exit. Started once, apart from any test's pipes, they serve all.

add_custom_command(OUTPUT ${WINE_PREFIX}/system.reg
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
  COMMENT "Preparing the Wine prefix" VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${WINE_PREFIX}/system.reg)

# A server left by an interrupted run is replaced.
add_test(NAME wine_server_start COMMAND sh -c
  "'${WINESERVER}' -k; '${WINESERVER}' -p </dev/null >/dev/null 2>&1 && '${WINE64}' wineboot </dev/null >/dev/null 2>&1")
# Stopping a server that is gone already is no failure.
add_test(NAME wine_server_stop COMMAND sh -c "'${WINESERVER}' -k || true")
set_tests_properties(wine_server_start PROPERTIES
  FIXTURES_SETUP wine_server ENVIRONMENT "${WINE_ENVIRONMENT}")
set_tests_properties(wine_server_stop PROPERTIES
  FIXTURES_CLEANUP wine_server ENVIRONMENT "${WINE_ENVIRONMENT}")

# Properties for every discovered test.
set(WINE_TEST_PROPERTIES FIXTURES_REQUIRED wine_server)
