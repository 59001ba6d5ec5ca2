cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../../support/private-home.cmake")
unset(ENV{QT_QPA_PLATFORM})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

unset(ENV{VANTORELL_SELFTEST})
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "without a display the program exited with ${rc}, not 1\n${out}\n${err}")
endif()
if(NOT err MATCHES "^Vantorell needs a desktop session[^\n]*scripts/run.sh, which opens a virtual display[^\n]*\n$" OR err MATCHES "xvfb-run")
  message(FATAL_ERROR "without a display the program did not say in one line what it needs:\n${err}")
endif()

set(ENV{VANTORELL_SELFTEST} "1")
# A session without a runtime folder (su, a container): the program provides its own, quietly.
unset(ENV{XDG_RUNTIME_DIR})
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT rc EQUAL 0 OR NOT out MATCHES "SELFTEST index: 6 sounds")
  message(FATAL_ERROR "the self-test without a display exited with ${rc}\n${out}\n${err}")
endif()
# Nobody sees a window here, so none is built and no web engine starts to fill stderr.
if(err MATCHES "Init Parameters|graphics backend|qt\\.webenginecontext|does not support raise|XDG_RUNTIME_DIR")
  message(FATAL_ERROR "the self-test without a display printed the web engine's or a window's notes:\n${err}")
endif()
# The private folder it made for that in the temporary folder, and the empty folders made in it,
# go as it exits.
file(GLOB_RECURSE left LIST_DIRECTORIES true "${WORK}/tmp/*")
if(left)
  message(FATAL_ERROR "the self-test left these in the temporary folder:\n${left}")
endif()
