pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::LIBZIP)
