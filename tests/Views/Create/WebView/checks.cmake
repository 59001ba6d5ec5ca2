# The connect sheet over the real web engine.
target_link_libraries(test_Views_Create_WebView PRIVATE pagehost_webengine)
