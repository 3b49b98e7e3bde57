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
  set_property(GLOBAL APPEND PROPERTY KESTRILO_LIBRARIES kestrilo_${dir})
endfunction()

# kestrilo_test(<dir> [DEPS targets...] [LABELS labels...])
# One GoogleTest executable per tests/ directory, labelled with the directory name.
function(kestrilo_test dir)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${dir} ${sources})
  target_link_libraries(test_${dir} PRIVATE kestrilo_test_support ${ARG_DEPS})
  add_test(NAME ${dir} COMMAND test_${dir})
  set_tests_properties(${dir} PROPERTIES
    LABELS "${dir};${ARG_LABELS}"
    ENVIRONMENT "KESTRILO_SHARED_DATA=${KESTRILO_SHARED_DATA}")
endfunction()
