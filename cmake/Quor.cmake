# Shared helpers: one library target per folder, one test executable per folder.

configure_file(${CMAKE_CURRENT_LIST_DIR}/quor_version.hpp.in
               ${CMAKE_BINARY_DIR}/generated/quor_version.hpp @ONLY)

set(QUOR_WARNINGS -Wall -Wextra -Wpedantic)
if(QUOR_WERROR)
  list(APPEND QUOR_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false -Wrestrict positives inside std::string at -O2 and above.
  list(APPEND QUOR_WARNINGS -Wno-restrict)
endif()

# Objects name no folder of this checkout: ccache (with the CCACHE_BASEDIR the launcher sets)
# passes the paths inside it relative to the build folder, and the build folder, the compile
# folder of the debug information, is written as ".". A clone at another path reuses these
# objects, and a debugger started in the build folder finds the sources.
add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)

if(QUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 cannot emit the function-type check in coroutine frames ("Cannot represent a
    # difference across sections"); the other checks stay.
    add_compile_options(-fno-sanitize=function)
    # Line tables are all a sanitizer report needs; full debug information made this tree
    # take ten gigabytes.
    add_compile_options(-gline-tables-only)
  endif()
endif()

if(QUOR_FUZZ)
  # The fuzz targets share the sanitized test tree; the sanitizer runtime also answers the
  # coverage hooks of the fuzzed libraries when a test links them.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT QUOR_SANITIZE)
    message(FATAL_ERROR "QUOR_FUZZ needs clang and QUOR_SANITIZE=ON")
  endif()
endif()

# Standalone Asio as a target, so users need not repeat its definitions.
add_library(quor_asio INTERFACE)
target_compile_definitions(quor_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio 1.22 enables co_await under clang only with the coroutine TS header of libc++; clang 14
# has C++20 coroutines with libstdc++'s <coroutine>, which Asio then uses.
target_compile_definitions(quor_asio INTERFACE $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>)
target_link_libraries(quor_asio INTERFACE Threads::Threads)
# GCC 12 at -O2 takes the sized operator delete of Asio's coroutine frames for a mismatch
# with their operator new (-Wmismatched-new-delete); the pair is Asio's own and matches.
target_compile_options(quor_asio INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

# Applies our build settings to a target of our own code.
function(quor_target_settings target)
  target_compile_options(${target} PRIVATE ${QUOR_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endfunction()

# quor_library(<name> [SOURCES_DIR dir] [DEPS ...])
# Every .cpp in the current folder except main.cpp goes into the library.
function(quor_library name)
  cmake_parse_arguments(Q "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    quor_target_settings(${name})
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
    target_include_directories(${name} PUBLIC ${Q_INCLUDES})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated ${Q_INCLUDES})
    target_link_libraries(${name} INTERFACE ${Q_DEPS})
  endif()
endfunction()

# quor_executable(<name> <main.cpp> [HELP <regex>] DEPS ...) with a --version smoke test,
# and with HELP a test that --help exits 0 printing a text that starts as the regex says.
function(quor_executable name main)
  cmake_parse_arguments(Q "" "HELP" "DEPS" ${ARGN})
  add_executable(${name} ${main})
  quor_target_settings(${name})
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
  if(QUOR_TESTS)
    add_test(NAME ${name}.version COMMAND ${name} --version)
    set_tests_properties(${name}.version PROPERTIES
      PASS_REGULAR_EXPRESSION "^${name} ${PROJECT_VERSION}" LABELS smoke)
  endif()
  if(QUOR_TESTS AND Q_HELP)
    add_test(NAME ${name}.help COMMAND sh -c "out=$(\"$1\" --help) && printf '%s' \"$out\" | grep -q \"$2\""
             sh $<TARGET_FILE:${name}> "${Q_HELP}")
    set_tests_properties(${name}.help PROPERTIES LABELS smoke)
  endif()
endfunction()

# quor_tests(<label> DEPS ...): every tests/*.cpp of the folder in one GoogleTest executable.
function(quor_tests label)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  if(NOT QUOR_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${label}_tests)
  add_executable(${exe} ${srcs})
  quor_target_settings(${exe})
  target_link_libraries(${exe} PRIVATE ${Q_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The tests find the checkout's fixtures through QUOR_SOURCE_DIR and the built programs beside
  # themselves (sys/tests/test_paths.hpp), so no path is compiled into their objects.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label}
    ENVIRONMENT QT_QPA_PLATFORM=offscreen
    # A second variable as a property of its own: the discovery passes no list through.
    ENVIRONMENT_MODIFICATION QUOR_SOURCE_DIR=set:${PROJECT_SOURCE_DIR})
endfunction()

# Adds libFuzzer's coverage instrumentation to a library of ours and the libraries it links.
function(quor_instrument_for_fuzzing target)
  get_target_property(type ${target} TYPE)
  get_target_property(done ${target} QUOR_FUZZ_INSTRUMENTED)
  if(NOT type STREQUAL "STATIC_LIBRARY" OR done)
    return()
  endif()
  set_target_properties(${target} PROPERTIES QUOR_FUZZ_INSTRUMENTED ON)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  get_target_property(deps ${target} LINK_LIBRARIES)
  foreach(dep ${deps})
    if(TARGET ${dep})
      quor_instrument_for_fuzzing(${dep})
    endif()
  endforeach()
endfunction()

# quor_fuzzer(<name> <source> DEPS ...): a libFuzzer target, built when QUOR_FUZZ is on,
# and run for a few seconds as a test.
function(quor_fuzzer name source)
  cmake_parse_arguments(Q "" "SECONDS" "DEPS" ${ARGN})
  if(NOT QUOR_FUZZ OR NOT QUOR_TESTS)
    return()
  endif()
  if(NOT Q_SECONDS)
    set(Q_SECONDS 10)
  endif()
  add_executable(${name} ${source})
  quor_target_settings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
  foreach(dep ${Q_DEPS})
    if(TARGET ${dep})
      quor_instrument_for_fuzzing(${dep})
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${Q_SECONDS} -rss_limit_mb=2048 -print_final_stats=0)
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
