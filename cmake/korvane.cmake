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

# korvane_gtest(<name> SOURCES <files...> LIBS <targets...>): one GoogleTest executable whose
# cases are registered one by one with ctest.
function(korvane_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
