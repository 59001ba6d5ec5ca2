# The hand-over test starts the built program as the browser would, with a redirect address.
add_dependencies(test_Platform_Accounts vantorell)
target_compile_definitions(test_Platform_Accounts PRIVATE VANTORELL_PROGRAM_PATH="$<TARGET_FILE:vantorell>")
# The desktop entries are checked against GLib's own reader and launcher (the test alone links it).
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_link_libraries(test_Platform_Accounts PRIVATE PkgConfig::GIO_UNIX)
