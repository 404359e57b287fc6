pkg_check_modules(XCB_GRAB REQUIRED IMPORTED_TARGET xcb xcb-randr)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::XCB_GRAB)
