# One static library per folder (platform/, core/ and shell/ have one per
# sub-folder). Each library sees only its own headers and those of the libraries it
# links: the headers of folder F are reachable as "F/Name.h" through a per-library
# include folder that holds one link, F, to the sources.
function(sivo_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBRARIES;PRIVATE_LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set(inc ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${inc}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${inc}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} ${scope} ${inc})
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS} ${ARG_LIBRARIES})
  if(sources AND ARG_PRIVATE_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBRARIES})
  endif()
  target_compile_definitions(${name} ${scope} SIVO_VERSION="${PROJECT_VERSION}")
endfunction()

# One test program per library, built from its tests/*Tests.cpp and
# tests/support/*.cpp. CTest still runs every test case in a process of its own
# (the engine may be set up once per process).
#
# REAL_TIME names (as a GoogleTest filter) the cases that time real audio against
# the clock; CTest counts each as two processors, so a busy run leaves them room.
# NO_PRECOMPILED_HEADERS: for a program whose libraries add code-generation flags.
function(sivo_tests library)
  cmake_parse_arguments(ARG "NO_PRECOMPILED_HEADERS" "REAL_TIME" "LIBRARIES;PROPERTIES" ${ARGN})
  if(NOT SIVO_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Tests.cpp)
  if(NOT tests)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  set(target ${library}_tests)
  add_executable(${target} ${tests} ${support} ${CMAKE_SOURCE_DIR}/testing/LeakSuppressions.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${library} ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  sivo_test_paths(${target})
  if(NOT ARG_NO_PRECOMPILED_HEADERS)
    sivo_test_precompiled_headers(${target})
  endif()
  if(ARG_REAL_TIME)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST TEST_FILTER "-${ARG_REAL_TIME}"
      PROPERTIES ${ARG_PROPERTIES} ENVIRONMENT "SIVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST TEST_FILTER "${ARG_REAL_TIME}"
      PROPERTIES ${ARG_PROPERTIES} PROCESSORS 2 ENVIRONMENT "SIVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ${ARG_PROPERTIES} ENVIRONMENT "SIVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

# Tests, tools and benchmarks find the build's bundles and the sources through these;
# product libraries never see them.
function(sivo_test_paths target)
  target_compile_definitions(${target} PRIVATE
    SIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SIVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# Every test file parses GoogleTest, the heaviest header of a small test. It is
# precompiled once per build tree, in a small target that carries only the flags all
# test programs share (a program's own definitions do not touch GoogleTest), and
# every test program reuses it. Both compilers refuse a precompiled header made with
# other code-generation flags, so -pthread is on for all of them. (nlohmann/json in
# the same header saves its users as much as loading the bigger header costs the
# rest, and it pays in no library: left out.)
function(sivo_test_precompiled_headers target)
  if(NOT SIVO_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET sivo_test_pch)
    set(source ${CMAKE_BINARY_DIR}/precompiled/sivo_test_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the test programs.\n")
    add_library(sivo_test_pch OBJECT ${source})
    target_compile_options(sivo_test_pch PRIVATE -pthread)
    target_link_libraries(sivo_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(sivo_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM sivo_test_pch)
endfunction()
