# How the build is kept fast (see docs/architecture.md, "Keeping the build fast"):
# - Every library is a unity build when CMAKE_UNITY_BUILD is on (all presets but debug, which stays one
#   file per translation unit so it still catches a missing include); test programs too, in batches of
#   eight files, so each test file keeps its helpers in a namespace of its own.
# - With KESTRILO_PCH, the core libraries share one precompiled header of the standard headers nearly
#   every file includes (kestrilo_pch), the application's libraries one with Qt Widgets (sorvane_pch); the
#   core test programs share one with GoogleTest (kestrilo_test_support), the application's test programs
#   one with Qt Widgets and QtTest (sorvane_test_pch). Keep project headers out of these lists: a change
#   to one would rebuild everything.
# - In the tsan and fuzz builds (KESTRILO_PARTIAL_BUILD) libraries are built only when a program links them.
set(KESTRILO_PCH_HEADERS
    <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <limits> <map> <memory>
    <optional> <string> <string_view> <unordered_map> <utility> <vector>)
set(KESTRILO_TEST_PCH_HEADERS <gtest/gtest.h>)
# In the sanitizer builds the test programs' own code is not optimised: GoogleTest's and the fixtures'
# templates take more than twice as long to compile at -O1, and the code under test keeps its flags.
# Every target that makes or reuses a test header must have the same flags.
set(KESTRILO_TEST_COMPILE_OPTIONS "")
if(KESTRILO_SANITIZE OR KESTRILO_TSAN)
  set(KESTRILO_TEST_COMPILE_OPTIONS -O0)
endif()

# Sources that start threads; a test program whose sources or whose library's sources match runs
# under ThreadSanitizer (CTest label "threads").
set(KESTRILO_THREADS_REGEX "DispatchQueue|concurrentPerform|std::j?thread|std::async|std::(shared_)?mutex")

# kestrilo_precompile(<target> [headers...]): the common headers, precompiled. With no extra headers the
# target reuses the one header every core library shares (they build with the same flags), so a cold
# build compiles it once instead of once per library; with extra headers the target gets its own.
function(kestrilo_precompile target)
  if(NOT KESTRILO_PCH)
    return()
  endif()
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${KESTRILO_PCH_HEADERS} ${ARGN})
    return()
  endif()
  if(NOT TARGET kestrilo_pch)
    kestrilo_pch_target(kestrilo_pch)
    target_precompile_headers(kestrilo_pch PRIVATE ${KESTRILO_PCH_HEADERS})
    kestrilo_core_sanitize(kestrilo_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM kestrilo_pch)
endfunction()

# kestrilo_pch_target(<name>): an empty static library whose only job is to make a shared precompiled
# header; its flags must be those of the targets that reuse it.
function(kestrilo_pch_target name)
  set(source "${CMAKE_BINARY_DIR}/pch/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiled only to make the shared precompiled header.\n")
  endif()
  add_library(${name} STATIC "${source}")
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(KESTRILO_PARTIAL_BUILD)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# sorvane_precompile(<target>): the application libraries share one header with Qt Widgets.
function(sorvane_precompile target)
  if(NOT KESTRILO_PCH)
    return()
  endif()
  if(NOT TARGET sorvane_pch)
    kestrilo_pch_target(sorvane_pch)
    target_link_libraries(sorvane_pch PRIVATE Qt6::Widgets)
    target_precompile_headers(sorvane_pch PRIVATE ${KESTRILO_PCH_HEADERS} <QtWidgets>)
    kestrilo_sanitize_library(sorvane_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM sorvane_pch)
endfunction()

# kestrilo_sanitize_library(<target>): library code gets UndefinedBehaviorSanitizer in the asan build.
function(kestrilo_sanitize_library target)
  if(KESTRILO_SANITIZE)
    target_compile_options(${target} PRIVATE ${KESTRILO_UBSAN_FLAGS})
  endif()
endfunction()

# kestrilo_core_sanitize(<target>): core library code in the asan build, where under clang the fuzz
# targets link it too: UndefinedBehaviorSanitizer and, under clang, libFuzzer's coverage. The
# application's libraries take kestrilo_sanitize_library: nothing fuzzes them.
function(kestrilo_core_sanitize target)
  if(KESTRILO_SANITIZE)
    target_compile_options(${target} PRIVATE ${KESTRILO_CORE_SANITIZE_FLAGS})
  endif()
endfunction()

# kestrilo_library(<dir> [DEPS targets...])
# One static library per Kestrilo/ directory, named kestrilo_<dir>, built from every source in it.
function(kestrilo_library dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/Kestrilo/${dir}/*.cpp"
       "${PROJECT_SOURCE_DIR}/Kestrilo/${dir}/*.h")
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    return()  # a directory whose first sources have not landed yet
  endif()
  add_library(kestrilo_${dir} STATIC ${sources})
  target_include_directories(kestrilo_${dir} PUBLIC "${PROJECT_SOURCE_DIR}/Kestrilo")
  target_link_libraries(kestrilo_${dir} PUBLIC ${ARG_DEPS})
  kestrilo_precompile(kestrilo_${dir})
  kestrilo_core_sanitize(kestrilo_${dir})
  if(KESTRILO_PARTIAL_BUILD)
    set_target_properties(kestrilo_${dir} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY KESTRILO_LIBRARIES kestrilo_${dir})
endfunction()

# kestrilo_sources_match(<out> <regex> files...): sets out to TRUE when any file has a line matching regex.
function(kestrilo_sources_match out regex)
  set(${out} FALSE PARENT_SCOPE)
  foreach(f IN LISTS ARGN)
    file(STRINGS "${f}" hit REGEX "${regex}" LIMIT_COUNT 1)
    if(hit)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# kestrilo_test_unity(<target>): a test program compiles its files in batches of KESTRILO_TEST_UNITY_BATCH
# (GoogleTest and the project headers are parsed once a batch, not once a file), where the libraries are
# unity builds too; so a test file keeps its helpers and tests in a namespace of its own.
set(KESTRILO_TEST_UNITY_BATCH 8)
function(kestrilo_test_unity target)
  if(CMAKE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRILO_TEST_UNITY_BATCH})
  endif()
endfunction()

# kestrilo_test(<dir> [DEPS targets...] [LABELS labels...])
# One GoogleTest executable per tests/ directory, labelled with the directory name, and "threads" when
# it or its library starts threads. The tsan build makes only the "threads" programs.
function(kestrilo_test dir)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  file(GLOB library_sources "${PROJECT_SOURCE_DIR}/Kestrilo/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/Kestrilo/${dir}/*.h")
  kestrilo_sources_match(threaded "${KESTRILO_THREADS_REGEX}" ${sources} ${library_sources})
  if(KESTRILO_TSAN AND NOT threaded)
    return()
  endif()
  set(labels ${dir} ${ARG_LABELS})
  if(threaded)
    list(APPEND labels threads)
  endif()
  add_executable(test_${dir} ${sources})
  target_link_libraries(test_${dir} PRIVATE kestrilo_test_support ${ARG_DEPS})
  target_compile_options(test_${dir} PRIVATE ${KESTRILO_TEST_COMPILE_OPTIONS})
  kestrilo_test_unity(test_${dir})
  if(KESTRILO_PCH)
    target_precompile_headers(test_${dir} REUSE_FROM kestrilo_test_support)
  endif()
  add_test(NAME ${dir} COMMAND test_${dir})
  set_tests_properties(${dir} PROPERTIES
    LABELS "${labels}"
    ENVIRONMENT "KESTRILO_SHARED_DATA=${KESTRILO_SHARED_DATA};MESA_DEBUG=1"
    FAIL_REGULAR_EXPRESSION "${SORVANE_GL_ERROR_REGEX}")
endfunction()

# sorvane_test(<dir> [DEPS targets...] [LABELS labels...])
# One test program per tests/ directory of the application: GoogleTest with QTest's event helpers, run
# under xvfb-run so a real X display (and Mesa's GL) is there. Qt wants position-independent code, so these
# programs precompile their own header instead of reusing the core tests' one.
# A window test fails on any GL error the driver reports (Mesa prints them under MESA_DEBUG=1).
set(SORVANE_GL_ERROR_REGEX "Mesa: User error|GL_INVALID_")

# SHARDS n splits a long program into n entries (GoogleTest's shards), so its tests run side by side.
function(sorvane_test dir)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/tests/${dir}/*.h")
  if(NOT sources)
    return()
  endif()
  # Threaded when the tests or the application libraries they test (sorvane_<dir> in DEPS) start threads.
  set(library_sources "")
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^sorvane_(.+)$")
      file(GLOB dep_sources "${PROJECT_SOURCE_DIR}/Sorvane/${CMAKE_MATCH_1}/*.cpp" "${PROJECT_SOURCE_DIR}/Sorvane/${CMAKE_MATCH_1}/*.h")
      list(APPEND library_sources ${dep_sources})
    endif()
  endforeach()
  kestrilo_sources_match(threaded "${KESTRILO_THREADS_REGEX}" ${sources} ${library_sources})
  if(KESTRILO_TSAN AND NOT threaded)
    return()
  endif()
  set(labels ${dir} app ${ARG_LABELS})
  if(threaded)
    list(APPEND labels threads)
  endif()
  # Each program gets a display of its own, picked by the server so tests started together never share one.
  find_program(XVFB_SERVER Xvfb REQUIRED)
  set(XVFB_RUN "${PROJECT_SOURCE_DIR}/tests/support/xvfb-run-private" CACHE INTERNAL "")
  # Qt's imported targets are seen only in the directories that look for them.
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Test)
  add_executable(test_${dir} ${sources})
  target_link_libraries(test_${dir} PRIVATE kestrilo_test_support Qt6::Test Qt6::Widgets ${ARG_DEPS})
  target_compile_options(test_${dir} PRIVATE ${KESTRILO_TEST_COMPILE_OPTIONS})
  kestrilo_test_unity(test_${dir})
  if(KESTRILO_PCH)
    # One header for all of them, made with the flags of a test program (position-independent
    # executable code, no UndefinedBehaviorSanitizer).
    if(NOT TARGET sorvane_test_pch)
      kestrilo_pch_target(sorvane_test_pch)
      set_target_properties(sorvane_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(sorvane_test_pch PRIVATE -fPIE ${KESTRILO_TEST_COMPILE_OPTIONS})
      target_link_libraries(sorvane_test_pch PRIVATE kestrilo_test_support Qt6::Test Qt6::Widgets)
      target_precompile_headers(sorvane_test_pch PRIVATE ${KESTRILO_TEST_PCH_HEADERS} <QtWidgets> <QtTest>)
    endif()
    target_precompile_headers(test_${dir} REUSE_FROM sorvane_test_pch)
  endif()
  set(environment "KESTRILO_SHARED_DATA=${KESTRILO_SHARED_DATA};MESA_DEBUG=1")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${dir} COMMAND "${XVFB_RUN}" -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:test_${dir}>)
    set_tests_properties(${dir} PROPERTIES
      LABELS "${labels}"
      ENVIRONMENT "${environment}"
      FAIL_REGULAR_EXPRESSION "${SORVANE_GL_ERROR_REGEX}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${dir}_${number}of${ARG_SHARDS})
    add_test(NAME ${name} COMMAND "${XVFB_RUN}" -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:test_${dir}>)
    set_tests_properties(${name} PROPERTIES
      LABELS "${labels}"
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
      FAIL_REGULAR_EXPRESSION "${SORVANE_GL_ERROR_REGEX}")
  endforeach()
endfunction()
