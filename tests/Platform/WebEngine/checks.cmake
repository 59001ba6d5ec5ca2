# The page host's own tests are the only tests that start a browser engine.
target_link_libraries(test_Platform_WebEngine PRIVATE pagehost_webengine ai)
