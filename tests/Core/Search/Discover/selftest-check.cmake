cmake_minimum_required(VERSION 3.25)

# Runs PROGRAM in self-test mode with a private HOME and the index INDEX and checks what it prints.
include("${CMAKE_CURRENT_LIST_DIR}/../../../support/private-home.cmake")
set(ENV{QT_QPA_PLATFORM} "offscreen")
set(ENV{VANTORELL_SELFTEST} "1")

function(run_selftest out_var)
  execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "self-test exited with ${rc}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "self-test output does not match\n  ${pattern}\noutput:\n${text}")
  endif()
endfunction()

# The default phrases, in order, after the two header lines.
run_selftest(out)
string(REPLACE "\n" ";" lines "${out}")
list(FILTER lines INCLUDE REGEX "^SELFTEST")
list(LENGTH lines count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "expected 7 SELFTEST lines, got ${count}:\n${out}")
endif()
list(GET lines 0 index_line)
expect("${index_line}"
  "^SELFTEST index: 6 sounds, 0 marked Arabic \\(Arabic phrases are searched in English\\), ready=true, file=.*selftest-index\\.bin$")
list(GET lines 1 model_line)
expect("${model_line}" "^SELFTEST on-device model available: false$")
set(n 2)
foreach(phrase whoosh fight explosion laugh door)
  list(GET lines ${n} line)
  expect("${line}" "^SELFTEST “${phrase}” → \\[[^]]*\\] \\(understood: -\\) [0-9]+ results in [0-9]+\\.[0-9] s: ")
  math(EXPR n "${n} + 1")
endforeach()
list(GET lines 2 whoosh_line)
expect("${whoosh_line}" " 2 results in [0-9.]+ s: Fast Whoosh Pass By With A V \\| Soft whoosh$")
list(GET lines 3 fight_line)
expect("${fight_line}" " 0 results in [0-9.]+ s: $")

# Phrases from the environment: empty pieces dropped, spaces kept.
set(ENV{VANTORELL_PHRASES} ",door,, explosion,")
run_selftest(out)
expect("${out}" "SELFTEST “door” → \\[door\\] \\(understood: -\\) 1 results in [0-9.]+ s: Wooden door slam\n")
expect("${out}" "SELFTEST “ explosion” → \\[[^]]*\\] \\(understood: -\\) 1 results in [0-9.]+ s: Distant explosion\n")

# Anything but exactly "1" starts the program normally: it opens its window and keeps running
# (until the time-out ends it here) without printing a self-test report.
set(ENV{VANTORELL_SELFTEST} "01")
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 8)
if(out MATCHES "(^|\n)SELFTEST ")
  message(FATAL_ERROR "VANTORELL_SELFTEST=01 ran the self-test:\n${out}")
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "VANTORELL_SELFTEST=01 ended at once instead of running:\n${out}\n${err}")
endif()
