# korvane_module(<name> DEPS <targets...>): the library of one source folder, from every .cpp in it.
# Its public headers are included as "<folder>/<header>.hpp" from src/.
function(korvane_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(korvane_${name} STATIC ${srcs})
    target_include_directories(korvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(korvane_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(korvane_${name} INTERFACE)
    target_include_directories(korvane_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(korvane_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# korvane_gtest(<name> SOURCES <files...> LIBS <targets...> [EACH_CASE]): one GoogleTest
# executable, labelled `unit` (what scripts/test --quick runs).
#
# By default ctest runs the executable once, as one test: starting a process per case costs more
# than most cases (the rules suite's 534 cases take under 2 s in one process and about 10 s as one
# process each; under Wine every start costs about a second). A failure still names its cases in
# the test's output. (Parts through GoogleTest's sharding gained nothing under Wine: the run's
# length there is that of its slowest single cases, of two to three minutes each.) EACH_CASE
# registers every case as a test of its own instead, for a suite whose cases need a process each
# (a case that may leave the process unusable, or that must be run or timed out alone).
function(korvane_gtest name)
  cmake_parse_arguments(ARG "EACH_CASE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_EACH_CASE)
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS unit)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS unit)
  endif()
endfunction()
