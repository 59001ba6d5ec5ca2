# The hand-over test starts the built program as the browser would, with a redirect address.
add_dependencies(test_Platform_Accounts vantorell)
target_compile_definitions(test_Platform_Accounts PRIVATE VANTORELL_PROGRAM_PATH="$<TARGET_FILE:vantorell>")
