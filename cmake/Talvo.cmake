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

# The app's folders in the order of its subsystems: a folder may use the platform layer
# and folders of its own or an earlier subsystem, never a later one.
set(TALVO_SUBSYSTEM_ORDER
  foundation=1 model=2 service=3 identity=4 identity_screens=4 chat=5 chat_screens=6 shell=7
  computer=8 workspace=9 projects=10 project_detail=11 studio=12 create=13 explore=14 account=15
  widgets=16)

# The layer of a target, from the folder that declares it: "platform" for platform/*, the
# subsystem's number for TalvoChat/<folder>, nothing for tests, tools and outside libraries.
function(talvo_layer_of_folder folder out)
  set(layer "")
  if(folder MATCHES "^platform(/|$)")
    set(layer platform)
  elseif(folder MATCHES "^TalvoChat/([^/]+)")
    set(name ${CMAKE_MATCH_1})
    foreach(entry IN LISTS TALVO_SUBSYSTEM_ORDER)
      if(entry MATCHES "^${name}=([0-9]+)$")
        set(layer ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(layer STREQUAL "" AND NOT name STREQUAL "app")
      message(FATAL_ERROR "TalvoChat/${name} has no place in TALVO_SUBSYSTEM_ORDER (cmake/Talvo.cmake): add it there")
    endif()
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Refuses a dependency that runs against the layering: platform/ using the app, or an app
# folder using a later subsystem's folder. LATER_DEPS names the few edges the architecture
# allows against the order (the shell composes every tab; a screen may use a later
# subsystem's store that the shell put in its environment); they are not checked.
function(talvo_check_layering target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  talvo_layer_of_folder(${folder} own)
  if(own STREQUAL "")
    return()
  endif()
  foreach(dep IN LISTS ARGN)
    if(NOT TARGET ${dep})
      # Declared later or outside the project: its layer comes from its name.
      if(dep MATCHES "^talvo_")
        string(REGEX REPLACE "^talvo_" "" dep_name ${dep})
        set(dep_folder TalvoChat/${dep_name})
      elseif(dep MATCHES "^platform_")
        set(dep_folder platform)
      else()
        continue()
      endif()
    else()
      get_target_property(dep_folder ${dep} TALVO_FOLDER)
      if(NOT dep_folder)
        continue()
      endif()
    endif()
    talvo_layer_of_folder(${dep_folder} theirs)
    if(theirs STREQUAL "")
      continue()
    endif()
    if(own STREQUAL "platform")
      if(NOT theirs STREQUAL "platform")
        message(FATAL_ERROR "${target} (${folder}) depends on ${dep} (${dep_folder}): platform/ never uses the app")
      endif()
    elseif(NOT theirs STREQUAL "platform" AND theirs GREATER own)
      message(FATAL_ERROR "${target} (${folder}, subsystem ${own}) depends on ${dep} (${dep_folder}, subsystem ${theirs}): "
        "a folder uses only folders of earlier subsystems. Move the code down, pass it in through a hook or the "
        "environment, or, for one of the edges the architecture allows, name it under LATER_DEPS.")
    endif()
  endforeach()
endfunction()

# talvo_library(<target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [LATER_DEPS ...] [PCH ...])
# A static library of the folder's sources; the repository root is the include root
# so that headers are included as "platform/async/task.h". DEPS and PRIVATE_DEPS must
# follow the layering (talvo_check_layering); LATER_DEPS are public edges against it.
# PCH names headers most of the folder's sources include, precompiled with the standard
# ones (talvo_precompile).
function(talvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;LATER_DEPS;PCH" ${ARGN})
  talvo_check_layering(${target} ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(APPEND ARG_DEPS ${ARG_LATER_DEPS})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    # A folder whose code has not been written yet still gives a target to link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES TALVO_FOLDER "${folder}")
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES TALVO_FOLDER "${folder}")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  talvo_warnings_as_errors(${target})
  if(NOT ARG_PCH AND folder MATCHES "^TalvoChat/")
    talvo_precompile(${target} GROUP app ${TALVO_PCH_APP})
  else()
    talvo_precompile(${target} ${ARG_PCH})
  endif()
endfunction()

# Precompiled headers: the standard headers nearly every source includes and the heavy ones
# a target's sources share, parsed once instead of once per source. Only targets with enough
# sources to repay the header's own compile get one. Headers are named from the repository
# root, so that a second clone builds them from the compiler cache.
#
# talvo_precompile(<target> [GROUP <name>] <header> ...): the targets of a GROUP share one
# header, compiled by the first of them and reused by the others (REUSE_FROM), which is what
# makes it pay: the app's libraries and their tests each parse the view layer, the theme and
# the settings once rather than once per target. A shared header is valid only for targets
# compiled with the same flags and definitions; GCC names one that is not (-Winvalid-pch,
# an error where warnings are).
set(TALVO_PCH_MIN_SOURCES 4)
set(TALVO_PCH_STANDARD <algorithm> <cstdint> <functional> <map> <memory> <optional> <string> <string_view> <utility> <vector>)
# What most of the app's sources include: the view layer, the theme and the settings.
set(TALVO_PCH_APP platform/async/task.h platform/ui/view.h platform/ui/binding.h platform/ui/text_input.h
  TalvoChat/foundation/text_utils.h TalvoChat/foundation/theme.h TalvoChat/foundation/app_settings.h)
# The app's tests add the test framework and their shared helpers.
set(TALVO_PCH_APP_TESTS ${TALVO_PCH_APP} <gtest/gtest.h> platform/async/testing.h platform/ui/testing/harness.h
  tests/support/test_support.h)
function(talvo_precompile target)
  if(NOT TALVO_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS TALVO_PCH_MIN_SOURCES)
    return()
  endif()
  if(ARG_GROUP)
    get_property(owner GLOBAL PROPERTY TALVO_PCH_GROUP_${ARG_GROUP})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
      return()
    endif()
  endif()
  set(headers ${TALVO_PCH_STANDARD})
  foreach(header IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(header MATCHES "^<")
      list(APPEND headers ${header})
    else()
      list(APPEND headers "\"${header}\"")
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  if(ARG_GROUP)
    set_property(GLOBAL PROPERTY TALVO_PCH_GROUP_${ARG_GROUP} ${target})
  endif()
endfunction()

# CMake marks a precompiled header as a system header, which silences warnings in what it
# includes. The shared app headers are therefore also compiled once on their own, without
# one, so that a warning in them still stops the build; a warning that shows only where a
# source instantiates one of their templates is found by a build with the option off.
function(talvo_check_shared_headers)
  if(NOT TALVO_PRECOMPILED_HEADERS)
    return()
  endif()
  set(text "// Generated: the shared precompiled headers, compiled without one.\n")
  foreach(header IN LISTS TALVO_PCH_APP)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  set(path ${PROJECT_BINARY_DIR}/generated/talvo_shared_headers.cpp)
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
  add_library(talvo_shared_headers OBJECT ${path})
  target_link_libraries(talvo_shared_headers PRIVATE talvo_foundation)
  target_compile_options(talvo_shared_headers PRIVATE -Werror)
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

# Test code is built for a quick compile: the app's code it calls stays optimised, and the
# tests keep line tables for backtraces (TALVO_TEST_COMPILE_OPTIONS, optimised builds only).
function(talvo_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${TALVO_TEST_COMPILE_OPTIONS}>)
endfunction()

# talvo_test(<name> SOURCES ... DEPS ... [UNITY <n>] [ALONE <source> ...])
# One GoogleTest executable; its cases are discovered when ctest runs, so building
# never has to start the test program.
# Test sources are compiled TALVO_TEST_UNITY at a time (UNITY overrides it for the target;
# 1 compiles each alone): most of a test's compile is the test framework, the fixtures and
# the view layer's templates that every file of the folder shares, which a unit compiles
# once. ALONE names sources that keep their own unit: heavy ones, which a unit would only
# lengthen, and ones whose file-local helpers share names with a neighbour's.
function(talvo_test name)
  cmake_parse_arguments(ARG "" "UNITY" "SOURCES;DEPS;ALONE" ${ARGN})
  if(NOT DEFINED ARG_UNITY)
    set(ARG_UNITY ${TALVO_TEST_UNITY})
  endif()
  set(sources ${ARG_SOURCES})
  if(ARG_UNITY GREATER 1)
    # Units of our own rather than the generator's: they include their sources by paths from
    # the repository root, so a second clone in another folder builds them from the cache.
    list(TRANSFORM ARG_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(sources)
    set(text "")
    set(count 0)
    set(unit 0)
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(source IN_LIST ARG_ALONE)
        list(APPEND sources ${source})
        continue()
      endif()
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
      if(count EQUAL ARG_UNITY)
        talvo_write_unit(${name} ${unit} "${text}" sources)
        math(EXPR unit "${unit} + 1")
        set(text "")
        set(count 0)
      endif()
    endforeach()
    if(count GREATER 0)
      talvo_write_unit(${name} ${unit} "${text}" sources)
    endif()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE talvo_test_main ${ARG_DEPS})
  talvo_test_code(${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_UNITY GREATER 1 AND folder MATCHES "^tests/TalvoChat/")
    talvo_precompile(${name} GROUP app_tests ${TALVO_PCH_APP_TESTS})
  else()
    talvo_precompile(${name} <gtest/gtest.h> platform/ui/testing/harness.h)
  endif()
  if(ARG_UNITY GREATER 1)
    # A unit includes its sources, so a fixture in a source's anonymous namespace would read
    # as one from a header, under which the test classes derived from it are warned about.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${TALVO_TEST_TIMEOUT})
endfunction()

# Writes unit `index` of test `name` (only when its text changed, so a reconfigure does not
# rebuild it) and appends its path to the list `out`.
function(talvo_write_unit name index text out)
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${name}_units/unit_${index}.cpp)
  file(CONFIGURE OUTPUT ${path} CONTENT "// Generated: sources of ${name} compiled together.\n${text}" @ONLY)
  set(${out} ${${out}} ${path} PARENT_SCOPE)
endfunction()

# talvo_bench(<name> SOURCES ... DEPS ...): built by the `benchmarks` target only.
function(talvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(benchmarks ${name})
endfunction()
