find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
target_link_libraries(CadenzoPlatform PUBLIC Qt6::DBus)
