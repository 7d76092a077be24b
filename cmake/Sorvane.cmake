# Helpers shared by the layer folders. Every folder globs its own sources so
# that adding a file needs no edit here.

# sorvane_library(NAME DIR... [DEPS lib...] [EXCLUDE regex])
function(sorvane_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # A layer whose code is still to come builds as an empty library.
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${empty}" "")
    set(sources "${empty}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# sorvane_gtest(NAME DIR DEPS lib...): one GoogleTest executable for every
# *_test.cpp in DIR, run by ctest test by test.
function(sorvane_gtest name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp" "${dir}/*_support.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE
    SORVANE_PEER_DATA="${SORVANE_PEER_DATA}"
    SORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    SORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Jobs that change files write their journal under XDG_STATE_HOME: never
  # the user's own while testing.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
    ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state")
endfunction()
