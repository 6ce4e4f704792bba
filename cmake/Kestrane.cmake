# Helpers shared by every folder.

# kestrane_test(NAME SOURCES... LIBS...): one GoogleTest program, its cases registered
# with CTest. Tests run from the build folder; KESTRANE_BUILD in their environment and
# the macros KESTRANE_BUILD_DIR / KESTRANE_SOURCE_DIR name the build and source folders.
function(kestrane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE KESTRANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             KESTRANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "KESTRANE_BUILD=${CMAKE_BINARY_DIR}")
endfunction()

# kestrane_fuzz(NAME SOURCE LIBS...): a libFuzzer target (LLVMFuzzerTestOneInput).
# With KESTRANE_FUZZ it links libFuzzer (make fuzz); otherwise it links a small driver
# that replays the seed corpus fuzz/corpus/NAME, and the replay is a test.
function(kestrane_fuzz name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  if(KESTRANE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(KESTRANE_TESTS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
function(kestrane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
