target_link_libraries(CadenzoPlatform PUBLIC Qt6::Multimedia)
