# Small helpers so that every folder declares its libraries, programs, tests and benchmarks the
# same way, each target in one call. Warnings are on for every target (top-level CMakeLists.txt).
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/KwLayers.cmake)

# kw_target(<kind> <name> SOURCES ... DEPS ... [HEADERS ...] [INTERNAL ...] [INCLUDES ...]
#           [DEFINITIONS ...] [DEPENDS ...] [QT_FREE]):
# kind LIBRARY (static; its users get its include folders and libraries too), PROGRAM or MODULE
# (a shared module a program loads at run time).
#   HEADERS      its headers that the layer check cannot tell by name: those without a source of
#                the same name, in a folder of more than one library (KwLayers.cmake)
#   INTERNAL     its headers that only its own sources and headers may include
#   INCLUDES     folders to include from besides src/
#   DEFINITIONS  compile definitions of the target's own sources
#   DEPENDS      targets built first (programs a test starts, the module a library loads)
#   QT_FREE      links no Qt and includes no Qt header, checked by the build (KwLayers.cmake)
function(kw_target kind name)
  cmake_parse_arguments(A "QT_FREE" "" "SOURCES;HEADERS;INTERNAL;DEPS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  set(scope PRIVATE)
  if(kind STREQUAL "PROGRAM")
    add_executable(${name} ${A_SOURCES})
  elseif(kind STREQUAL "MODULE")
    add_library(${name} MODULE ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
    set(scope PUBLIC)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${A_INCLUDES})
  target_link_libraries(${name} ${scope} ${A_DEPS})
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  _kw_record(${name} ${kind} "${A_QT_FREE}" "${A_SOURCES}" "${A_HEADERS};${A_INTERNAL}" "${A_INTERNAL}"
    "${PROJECT_SOURCE_DIR}/src;${A_INCLUDES}" "${A_DEPENDS}")
endfunction()

function(kw_library name)
  kw_target(LIBRARY ${name} ${ARGN})
endfunction()

function(kw_program name)
  kw_target(PROGRAM ${name} ${ARGN})
endfunction()

function(kw_module name)
  kw_target(MODULE ${name} ${ARGN})
endfunction()

# kw_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [OWN_MAIN] [QT_FREE] [DEFINITIONS ...]
# [DEPENDS ...]) - one test executable per library folder. OWN_MAIN: the sources or DEPS bring
# main() (GUI tests start a QApplication first). QT_FREE as for kw_target. PRE_TEST discovery: the binaries are never run at build time (a
# QApplication without a display would abort the build there).
function(kw_test name)
  cmake_parse_arguments(A "OWN_MAIN;QT_FREE" "TIMEOUT" "SOURCES;DEPS;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(main GTest::gtest_main)
  if(A_OWN_MAIN)
    set(main)
  endif()
  set(qt_free)
  if(A_QT_FREE)
    set(qt_free QT_FREE)
  endif()
  # KW_SOURCE_DIR, KW_BINARY_DIR: where fixtures and built programs are found (discovered tests
  # take one environment entry only).
  kw_program(${name}
    SOURCES ${A_SOURCES}
    DEPS ${A_DEPS} GTest::gtest GTest::gmock ${main}
    INCLUDES ${PROJECT_SOURCE_DIR}/tests
    DEFINITIONS KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KW_BINARY_DIR="${PROJECT_BINARY_DIR}" ${A_DEFINITIONS}
    DEPENDS ${A_DEPENDS}
    ${qt_free})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kw_test_child(<name> SOURCES ... DEPS ...) - a program that tests start as their child process
# (support/child/exec_program.h) and find under KW_BINARY_DIR; the test program names it in
# DEPENDS so that it is built with it. Its own tests run only when a parent starts it.
function(kw_test_child name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  kw_program(${name}
    SOURCES ${A_SOURCES}
    DEPS ${A_DEPS} GTest::gtest
    INCLUDES ${PROJECT_SOURCE_DIR}/tests
    DEFINITIONS KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KW_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# kw_bench(<name> SOURCES ... DEPS ... [DEFINITIONS ...] [DEPENDS ...] [QT_FREE])
function(kw_bench name)
  kw_program(${name} ${ARGN} INCLUDES ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# Adds the listed sub folders in the given order; each must have a CMakeLists.txt.
macro(kw_add_folders)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "kw_add_folders: ${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endmacro()
