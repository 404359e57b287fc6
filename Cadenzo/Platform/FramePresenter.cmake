pkg_check_modules(XCB_SHM REQUIRED IMPORTED_TARGET xcb xcb-shm)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::XCB_SHM)
