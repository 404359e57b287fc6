# The questions, alerts and open and save panels are Qt widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(CadenzoPlatform PUBLIC Qt6::Widgets)
