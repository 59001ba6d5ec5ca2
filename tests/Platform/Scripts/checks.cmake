# scripts/run.sh without a desktop session or a session bus: Ctrl+C, a hang-up or a termination ends
# the program first, then the virtual display, the session bus and the keyring, quietly. Skipped
# (status 77, with the reason) where Xvfb is not installed.
add_test(NAME run_script_ends_quietly_on_ctrl_c_hangup_or_termination COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ctrl-c-check.sh)
set_tests_properties(run_script_ends_quietly_on_ctrl_c_hangup_or_termination PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# scripts/run.sh, scripts/test.sh and .ci/run say what they do before the package check and before
# the configure step, so a first run is never silent for long.
add_test(NAME scripts_speak_before_checking_and_configuring COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/first-lines-check.sh)
set_tests_properties(scripts_speak_before_checking_and_configuring PROPERTIES TIMEOUT 120)

# The README gives the length of both first builds, the tests' and scripts/run.sh's.
add_test(NAME readme_gives_both_first_builds_length COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme-check.sh)

# scripts/run.sh interrupted while it checks the packages or builds: the script ends at once, and
# so does the step that ran, with every process it started.
add_test(NAME run_script_interrupted_while_setting_up_or_building_ends_the_step_too
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/interrupted-steps-check.sh)
set_tests_properties(run_script_interrupted_while_setting_up_or_building_ends_the_step_too PROPERTIES TIMEOUT 120)

# scripts/run.sh where Ctrl+C comes as the program starts and the program dies of it at once: the
# script ends every time, with the program's status, and the display and the session bus with it.
add_test(NAME run_script_ends_when_the_program_dies_of_an_early_ctrl_c
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/early-ctrl-c-check.sh)
set_tests_properties(run_script_ends_when_the_program_dies_of_an_early_ctrl_c PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
