# The running applications are read from the X server over XCB.
pkg_check_modules(XCB_APPLICATIONS REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::XCB_APPLICATIONS)
