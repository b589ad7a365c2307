# Shared build rules. Each folder globs its own sources so that folders can grow
# without touching each other's build files.

find_package(Threads REQUIRED)

set(HALV_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wno-unused-parameter -Wno-missing-field-initializers -Werror)

# The COM header set every deliverable includes.
set(HALV_COM_INCLUDE ${CMAKE_SOURCE_DIR}/com/include)

# halv_static_library(<target> <source dir> [LIBS ...])
# A static library of one server folder, built from every .cpp below <source dir>.
function(halv_static_library target srcdir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${srcdir}/*.cpp ${srcdir}/*.c)
  add_library(${target} STATIC ${srcs})
  target_compile_options(${target} PRIVATE ${HALV_WARNINGS})
  target_include_directories(${target} PUBLIC ${HALV_COM_INCLUDE} ${CMAKE_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# halv_component_core(<target> <source dir> [LIBS ...])
# The sources of a component library as a position-independent static library
# with hidden visibility: the MODULE wraps it, its unit tests link it.
function(halv_component_core target srcdir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${srcdir}/*.cpp ${srcdir}/*.c)
  add_library(${target} STATIC ${srcs})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${HALV_WARNINGS})
  target_include_directories(${target} PUBLIC ${HALV_COM_INCLUDE} ${CMAKE_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# halv_component_module(<target> CORE <core target> FILE <registry file name>
#                       [ALIASES <link names>...] [CLSID_FILES <progid>=<{clsid}>...] [OUTPUT_DIR <dir>])
# A loadable component library. It links no copy of the COM layer: the API is
# resolved against the executable that loads it. Only the entry points are
# exported. Further class identifiers reach the same file through symbolic links,
# so the library is loaded once.
function(halv_component_module target)
  cmake_parse_arguments(ARG "" "CORE;FILE;OUTPUT_DIR" "ALIASES;CLSID_FILES;EXPORTS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${HALV_OUT_DIR})
  endif()
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS DllGetClassObject DllCanUnloadNow)
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARG_EXPORTS "; " exported)
  file(WRITE ${script} "{ global: ${exported}; local: *; };\n")
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/cmake/empty_module.cpp)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${ARG_CORE}>")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script} ${HALV_HOT_LINK_OPTIONS})
  string(REGEX REPLACE "\\.dylib$" "" base ${ARG_FILE})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".dylib" OUTPUT_NAME ${base}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    LINK_DEPENDS "${script};${CMAKE_SOURCE_DIR}/cmake/hot_functions.txt")
  foreach(alias IN LISTS ARG_ALIASES)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${ARG_FILE} ${ARG_OUTPUT_DIR}/${alias}
      VERBATIM)
  endforeach()
  foreach(pair IN LISTS ARG_CLSID_FILES)
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 progid)
    list(GET kv 1 clsid)
    file(WRITE ${ARG_OUTPUT_DIR}/${progid}.clsid "${clsid}\n")
  endforeach()
endfunction()

# The server folders' libraries, lowest first (text, compiler, runtime,
# objects, script host): what halv links whole.
set(HALV_SERVER_LIBRARIES halv_text halv_compiler halv_runtime halv_objects halv_pages)

# halv_link_server_libraries_whole(<target>): links every server folder whole,
# as halv does. They are linked by file: halv_com, on which they depend, is
# linked whole already, and CMake refuses to see it a second time as a plain
# item.
function(halv_link_server_libraries_whole target)
  foreach(lib IN LISTS HALV_SERVER_LIBRARIES)
    add_dependencies(${target} ${lib})
  endforeach()
  list(TRANSFORM HALV_SERVER_LIBRARIES REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE files)
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${files} -Wl,--no-whole-archive)
endfunction()

# halv_executable_exports(<target>): the executable exports the COM API by name
# to the libraries it loads; the whole COM layer is linked in so that every
# exported function is present even when the executable itself does not call it.
function(halv_executable_exports target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,halv_com>")
endfunction()

# GoogleTest's header dominates the compile time of a small test file: it is
# precompiled once, by this target, and every test program reuses it. The owner
# is an object library compiled as position-independent executable code like
# the test programs, since the compiler refuses a header built otherwise.
if(HALV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  add_library(halv_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty_module.cpp)
  set_target_properties(halv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(halv_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${HALV_WARNINGS})
  target_link_libraries(halv_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(halv_test_pch PRIVATE <gtest/gtest.h>)
endif()

# halv_test_program_build(<target>): what every test program shares: warnings,
# include folders, GoogleTest, the precompiled header, and (unless
# HALV_UNITY_TESTS is off) compiling its files in batches of eight, which builds
# the templates and inline code they share once per batch instead of per file.
# A file whose file-local names clash with a neighbour's in its batch is marked
# SKIP_UNITY_BUILD_INCLUSION (or its helper renamed) rather than the batching
# dropped.
function(halv_test_program_build target)
  target_compile_options(${target} PRIVATE ${HALV_WARNINGS})
  target_include_directories(${target} PRIVATE ${HALV_COM_INCLUDE} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_precompile_headers(${target} REUSE_FROM halv_test_pch)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    UNITY_BUILD ${HALV_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# halv_test_support(<target> SOURCES ... [LIBS ...] [DEFINITIONS ...]): test
# support files that several test programs share, compiled once as an object
# library that each of them links. Built as executable code like the programs,
# so the shared precompiled header fits.
function(halv_test_support target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_library(${target} OBJECT ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  halv_test_program_build(${target})
endfunction()

# halv_unit_test_program(<target>): the program runs tests labelled unit, so the
# unit_tests target (all the sanitizer stage builds) builds it.
function(halv_unit_test_program target)
  set_property(GLOBAL APPEND PROPERTY HALV_UNIT_TEST_PROGRAMS ${target})
endfunction()

# halv_gtest(<target> SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT <one VAR=value>]
#            [ISOLATED <Suite.Case> ...])
# ISOLATED cases run each in a process of its own (they depend on state the
# process keeps for its lifetime) and are left out of the program's main run.
function(halv_gtest target)
  cmake_parse_arguments(ARG "" "ENVIRONMENT" "SOURCES;LIBS;LABELS;ISOLATED" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  halv_test_program_build(${target})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # One CTest test per program: starting a process per case cost most of the
  # test time (about 0.2 s each, far more under the sanitizers) for cases that
  # take milliseconds. A failure still names its case in the GoogleTest output;
  # run one case with <program> --gtest_filter=<Suite.Case>.
  set(names ${target})
  if(ARG_ISOLATED)
    list(JOIN ARG_ISOLATED ":" isolated)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 --gtest_filter=-${isolated})
    foreach(case IN LISTS ARG_ISOLATED)
      add_test(NAME ${target}.${case} COMMAND ${target} --gtest_brief=1 --gtest_filter=${case})
      list(APPEND names ${target}.${case})
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  endif()
  set_tests_properties(${names} PROPERTIES LABELS "${ARG_LABELS}")
  if("unit" IN_LIST ARG_LABELS)
    halv_unit_test_program(${target})
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${names} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# halv_gtest_fast_paths_off(<target>)
# Runs a whole test program once more with the script engine's fast paths
# turned off: every test must pass both ways.
function(halv_gtest_fast_paths_off target)
  add_test(NAME ${target}.fast_paths_off COMMAND ${target})
  set_tests_properties(${target}.fast_paths_off PROPERTIES LABELS unit ENVIRONMENT CORVALE_FAST_PATHS=off)
endfunction()

# halv_threaded_gtest(<target> SOURCES ... LIBS ...): a small program of the
# threaded test files of one folder, built only when asked for by name (the
# ThreadSanitizer stage runs it); the same cases run in the folder's full
# program in the other stages.
function(halv_threaded_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  halv_test_program_build(${target})
endfunction()
