pkg_check_modules(XCB_HOTKEYS REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-xkb)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::XCB_HOTKEYS)
