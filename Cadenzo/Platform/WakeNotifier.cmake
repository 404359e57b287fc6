# The wake signal comes from logind over D-Bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(CadenzoPlatform PUBLIC Qt6::DBus)
