# The single-instance check talks over a local socket.
target_link_libraries(CadenzoPlatform PUBLIC Qt6::Network)
# A build with tests lets the program tests hold the one-copy guard's listen back
# (CADENZO_TEST_HOLD_LISTEN_MS), to start another copy in between.
if(CADENZO_TESTS)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/LocalSocketSingleInstance.cpp APPEND PROPERTY COMPILE_DEFINITIONS CADENZO_TEST_HOOKS)
endif()
