# srm_add_test(<name> SOURCES <files...> [LIBS <targets...>])
#
# One GoogleTest binary per subsystem. Every test runs in its own process with a private
# host home below the build tree and in a zone that is not UTC, so that no test depends on
# the machine's own zone or on what another test left in the log.
function(srm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SRM_HOST_HOME=${home};TZ=CET-1CEST,M3.5.0,M10.5.0/3")
endfunction()
