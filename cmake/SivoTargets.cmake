# One library per folder. Each library sees only its own headers and those of the
# libraries it links: the headers of folder F are reachable as "F/Name.h" through a
# per-library include folder holding links to F and to the folders it may use.
function(sivo_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set(inc ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${inc})
  if(NOT EXISTS ${inc}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} ${scope} ${inc})
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS} ${ARG_LIBRARIES})
  target_compile_definitions(${name} ${scope}
    SIVO_VERSION="${PROJECT_VERSION}"
    SIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SIVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# One test program per test source, so that a test file can be built and run on its
# own, and every test case runs in a process of its own under CTest (the engine may
# be set up once per process).
function(sivo_tests library)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;PROPERTIES" ${ARGN})
  if(NOT SIVO_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Tests.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${library}_${stem})
    add_executable(${target} ${test} ${support})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${library} ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ${ARG_PROPERTIES} ENVIRONMENT "SIVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
