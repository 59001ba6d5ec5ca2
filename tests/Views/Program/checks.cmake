# The program tests start the built program itself.
add_dependencies(test_Views_Program vantorell)
target_compile_definitions(test_Views_Program PRIVATE VANTORELL_PROGRAM_PATH="$<TARGET_FILE:vantorell>")
# They look at the virtual screen through an X connection of their own.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_Views_Program PRIVATE PkgConfig::XCB)
