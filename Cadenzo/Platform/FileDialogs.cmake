# The open and save panels and alerts are Qt widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(CadenzoPlatform PUBLIC Qt6::Widgets)
