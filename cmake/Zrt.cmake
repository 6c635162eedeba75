# Build conventions of the suite.
#
# Everything that is built lands in ${CMAKE_BINARY_DIR}/bin: programs, the
# platform libraries and the suite's modules. That folder is the installed
# module folder of a build; everything finds its neighbours through $ORIGIN.

set(ZRT_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZRT_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${ZRT_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# A module installed elsewhere (a driver copied into the spooler's driver folder)
# still finds the platform libraries in the build's bin folder.
set(CMAKE_BUILD_RPATH "$ORIGIN;${ZRT_BIN_DIR}")
set(CMAKE_INSTALL_RPATH "$ORIGIN;${ZRT_BIN_DIR}")
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_SKIP_BUILD_RPATH OFF)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# GetProcAddress results are cast to the entry's type, as Windows code does.
add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers -Wno-cast-function-type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12's false positives from inside the standard headers, where our code
  # only builds strings and vectors: std::string's appends taken for
  # overlapping copies and its small buffer for read uninitialized (GCC bug
  # 105329), a std::vector shrunk by resize() taken for a fill of almost 2^64
  # bytes, out of bounds, and a range inserted into a std::vector taken for a
  # read from a region of size 0.
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds
                      -Wno-stringop-overread)
endif()
add_compile_options(-fvisibility=hidden)
# A module binds its own symbols first, as a Windows DLL does.
add_link_options(-Wl,-Bsymbolic)

if(ZRT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZRT_FUZZ)
  add_compile_options(-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address)
endif()

find_package(Threads REQUIRED)

# A platform stand-in library: a shared object without the "lib" prefix.
function(zrt_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS})
endfunction()

# A deliverable or outside module of the suite (cpdui.so, netpm.so, ...).
function(zrt_module name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
endfunction()

# A program of the suite or a tool.
function(zrt_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
endfunction()

# A GoogleTest executable, registered with ctest. Not built in the fuzz tree.
function(zrt_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(ZRT_FUZZ)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zrt_testing GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${A_TIMEOUT}
                       # One value per property: a list here would be taken as property/value pairs.
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                       ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:print_stacktrace=1")
endfunction()

# A libFuzzer target; only in the fuzz tree.
function(zrt_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZRT_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                        INSTALL_RPATH "$ORIGIN/../bin;${ZRT_BIN_DIR}")
  set_property(GLOBAL APPEND PROPERTY ZRT_FUZZERS ${name})
endfunction()

# A Google Benchmark program: built, not run by the tests.
function(zrt_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(ZRT_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
