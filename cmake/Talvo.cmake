# Helpers shared by every folder's CMakeLists.txt.

# Adds each direct child folder of DIR that has a CMakeLists.txt.
function(talvo_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# talvo_library(<target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static library of the folder's sources; the repository root is the include root
# so that headers are included as "platform/async/task.h".
function(talvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    # A folder whose code has not been written yet still gives a target to link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  talvo_warnings_as_errors(${target})
endfunction()

# The platform layer and the app build with every warning an error, so that a new one
# cannot hide among the others. Tests, tools and benchmarks are kept warning-free by
# review; a newer compiler's new warnings there do not stop the build.
option(TALVO_WARNINGS_AS_ERRORS "Warnings are errors in platform/ and TalvoChat/" ON)
function(talvo_warnings_as_errors target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(TALVO_WARNINGS_AS_ERRORS AND folder MATCHES "^(platform|TalvoChat)(/|$)")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# talvo_test(<name> SOURCES ... DEPS ...)
# One GoogleTest executable; its cases are discovered when ctest runs, so building
# never has to start the test program.
function(talvo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE talvo_test_main ${ARG_DEPS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endfunction()

# talvo_bench(<name> SOURCES ... DEPS ...): built by the `benchmarks` target only.
function(talvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(benchmarks ${name})
endfunction()
