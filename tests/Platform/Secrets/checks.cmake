# The real keychain: the token stored, read and deleted through QtKeychain against gnome-keyring
# in a D-Bus session of the check's own. Skipped (status 77, with the reason) when none can start.
add_test(NAME keychain_secret_service
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/keychain-session.sh $<TARGET_FILE:test_Platform_Secrets>)
set_tests_properties(keychain_secret_service PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The tests' private bus keeps what it and the services it starts print out of the run's output.
add_test(NAME private_bus_is_quiet COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/quiet-bus-check.sh)
set_tests_properties(private_bus_is_quiet PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
