# DNS-SD advertising through the Avahi daemon, driven from the Qt event loop.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::AVAHI_CLIENT)
