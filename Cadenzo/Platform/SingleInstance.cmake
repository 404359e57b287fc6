# The single-instance check talks over a local socket.
target_link_libraries(CadenzoPlatform PUBLIC Qt6::Network)
