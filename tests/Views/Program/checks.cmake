# The program tests start the built program itself.
add_dependencies(test_Views_Program vantorell)
target_compile_definitions(test_Views_Program PRIVATE VANTORELL_PROGRAM_PATH="$<TARGET_FILE:vantorell>")
