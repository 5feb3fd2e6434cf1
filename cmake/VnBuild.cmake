# Shared compile settings: strict warnings everywhere, sanitizers on request.
add_compile_options(-Wall -Wextra -Werror -Wshadow=local -Wformat=2 -Wno-format-nonliteral)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)

if(VN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: clang, every library instrumented for coverage; only the fuzz programs link
# the fuzzer's main. Relaxed: clang's complaint about -Wshadow=local, which it does not know, and
# its warning on C-linkage functions declared to return a record not yet complete.
if(VN_FUZZ)
  add_compile_options(-Wno-unknown-warning-option -Wno-return-type-c-linkage
                      -fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vn_add_gtest(<target> SOURCES ... LIBS ...): one test executable, its cases run as separate
# ctest tests so that each gets a process (and a machine directory) of its own.
function(vn_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vn_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VNSIM_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# vn_version_script(<target> <file>): export exactly the names the script lists.
function(vn_version_script target file)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${file}")
  # clang leaves the sanitizer and coverage runtimes to the fuzz program that loads the library.
  if(NOT VN_FUZZ)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
