# The program's search self-test: VANTORELL_SELFTEST=1 runs it over a small index and exits 0.
add_test(NAME vantorell_selftest
  COMMAND ${CMAKE_COMMAND}
    -DPROGRAM=$<TARGET_FILE:vantorell>
    -DINDEX=${CMAKE_SOURCE_DIR}/tests/fixtures/selftest-index.bin
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/vantorell_selftest
    -DLSAN_SUPPRESSIONS=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp
    -P ${CMAKE_CURRENT_LIST_DIR}/selftest-check.cmake)
set_tests_properties(vantorell_selftest PROPERTIES TIMEOUT 120)
