# Small helpers so that every folder declares its libraries, programs, tests and benchmarks the
# same way, each target in one call. Warnings are on for every target (top-level CMakeLists.txt).
include(GoogleTest)

# The options every helper takes besides its sources and libraries:
#   INCLUDES     folders the target and its users include from (besides src/)
#   DEFINITIONS  compile definitions of the target's own sources
#   DEPENDS      targets built first (programs a test starts, the module a library loads)
function(kw_target_extras name)
  cmake_parse_arguments(A "" "" "INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(A_INCLUDES)
    target_include_directories(${name} PUBLIC ${A_INCLUDES})
  endif()
  if(A_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
endfunction()

# kw_library(<name> SOURCES ... DEPS ... [INCLUDES ...] [DEFINITIONS ...] [DEPENDS ...])
function(kw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  kw_target_extras(${name} INCLUDES ${A_INCLUDES} DEFINITIONS ${A_DEFINITIONS} DEPENDS ${A_DEPENDS})
endfunction()

# kw_program(<name> SOURCES ... DEPS ... [DEFINITIONS ...] [DEPENDS ...]) - an executable.
function(kw_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  kw_target_extras(${name} DEFINITIONS ${A_DEFINITIONS} DEPENDS ${A_DEPENDS})
endfunction()

# kw_module(<name> SOURCES ... DEPS ...) - a shared module a program loads at run time.
function(kw_module name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# kw_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [OWN_MAIN] [DEFINITIONS ...] [DEPENDS ...]) -
# one test executable per library folder. OWN_MAIN: the sources or DEPS bring main() (GUI tests
# start a QApplication first). PRE_TEST discovery: the binaries are never run at build time (a
# QApplication without a display would abort the build there).
function(kw_test name)
  cmake_parse_arguments(A "OWN_MAIN" "TIMEOUT" "SOURCES;DEPS;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock)
  # Where fixtures and built programs are found (discovered tests take one environment entry only).
  target_compile_definitions(${name} PRIVATE KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  kw_target_extras(${name} DEFINITIONS ${A_DEFINITIONS} DEPENDS ${A_DEPENDS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kw_bench(<name> SOURCES ... DEPS ... [DEFINITIONS ...] [DEPENDS ...])
function(kw_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  kw_target_extras(${name} DEFINITIONS ${A_DEFINITIONS} DEPENDS ${A_DEPENDS})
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
