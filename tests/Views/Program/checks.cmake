# The program tests start the built program itself.
add_dependencies(test_Views_Program vantorell)
target_compile_definitions(test_Views_Program PRIVATE VANTORELL_PROGRAM_PATH="$<TARGET_FILE:vantorell>")
# They look at the virtual screen through an X connection of their own.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_Views_Program PRIVATE PkgConfig::XCB)

# A window that takes drops of files and prints what it got, as a video editor's timeline would:
# the drag tests drop onto it.
add_executable(drop_target ${CMAKE_CURRENT_LIST_DIR}/../../support/droptarget/DropTarget.cpp)
target_link_libraries(drop_target PRIVATE Qt6::Widgets)
vantorell_warnings(drop_target)
add_dependencies(test_Views_Program drop_target)
target_compile_definitions(test_Views_Program PRIVATE VANTORELL_DROP_TARGET_PATH="$<TARGET_FILE:drop_target>")
