# The media layer: capture devices, decoding, encoding and probing on FFmpeg's libraries.
pkg_check_modules(MEDIA REQUIRED IMPORTED_TARGET
                  libavdevice libavformat libavcodec libavutil libswscale libswresample)
target_link_libraries(CadenzoPlatform PRIVATE PkgConfig::MEDIA)
