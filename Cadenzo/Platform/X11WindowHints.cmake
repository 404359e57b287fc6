pkg_check_modules(XCB_HINTS REQUIRED IMPORTED_TARGET xcb xcb-shape)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::XCB_HINTS)
