# The program started where there is no display: a windowed run says what it needs in one line and
# exits with status 1 (never Qt's abort); the self-test runs headless.
add_test(NAME vantorell_without_display
  COMMAND ${CMAKE_COMMAND}
    -DPROGRAM=$<TARGET_FILE:vantorell>
    -DINDEX=${CMAKE_SOURCE_DIR}/tests/fixtures/selftest-index.bin
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/vantorell_without_display
    -DLSAN_SUPPRESSIONS=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp
    -P ${CMAKE_CURRENT_LIST_DIR}/without-display-check.cmake)
set_tests_properties(vantorell_without_display PROPERTIES TIMEOUT 300)
