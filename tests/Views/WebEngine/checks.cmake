# The page host's own tests are the only tests that start a browser engine.
target_link_libraries(test_Views_WebEngine PRIVATE pagehost_webengine ai)
