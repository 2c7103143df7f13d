# Configures the fixture project (its link checks fail), runs the include check over the list it
# wrote, and compares each check's complaints with the expected ones, all of them and no more.
cmake_minimum_required(VERSION 3.25)

function(expect what output)
  set(want ${ARGN})
  string(REPLACE "\n" ";" lines "${output}")
  set(got)
  foreach(line IN LISTS lines)
    if(line MATCHES "^    (.+)$")
      list(APPEND got "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(missing)
  foreach(w IN LISTS want)
    if(NOT w IN_LIST got)
      list(APPEND missing "${w}")
    endif()
  endforeach()
  set(extra)
  foreach(g IN LISTS got)
    if(NOT g IN_LIST want)
      list(APPEND extra "${g}")
    endif()
  endforeach()
  if(missing OR extra)
    list(JOIN missing "\n  " missing)
    list(JOIN extra "\n  " extra)
    message(FATAL_ERROR "${what}: not said:\n  ${missing}\nsaid besides:\n  ${extra}\nwhole output:\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -G ${GENERATOR} -DKW_CMAKE=${KW_CMAKE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the fixture configured without complaint:\n${out}${err}")
endif()
expect("links" "${err}"
  "low_core (src/low) is Qt-free but links Qt: low_core -> low_gui -> Qt6::Core"
  "low_up (src/low) links high_app (src/high), which its layer src/low may not use (it may use: src/low)")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DKW_LAYERS=${WORK}/kw_layers.cmake -P ${KW_CMAKE}/check_includes.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the include check passed the fixture:\n${out}${err}")
endif()
expect("includes" "${err}"
  [[low_base: src/low/base.cpp includes "high/app.h", a header of high_app, which low_base does not link (DEPS)]]
  [[low_core: src/low/core.cpp includes <high/app.h>, a header of high_app, which low_core does not link (DEPS)]]
  [[low_core: src/low/core.cpp includes "low/gui_p.h", a header that low_gui keeps internal]]
  [[src/low/lost.h belongs to no library: name it in HEADERS of its library]]
  [[high_app: src/high/app.h includes "low/gui.h", a header of low_gui, which high_app does not link (DEPS)]]
  [[high_app: src/high/app.h includes "nowhere.h", found in none of its include folders (src)]]
  [[test_low: tests/low/low_test.cpp includes "high/helper.h", a helper in tests/high, which its layer tests/low may not use]]
  [[src/low/gui.h includes the Qt header <QString>, which Qt-free targets include: low_base, low_core (e.g. low_base through src/low/base.cpp -> src/high/app.h -> src/low/gui.h)]])
