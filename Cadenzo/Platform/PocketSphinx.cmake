# The system speech recogniser: PocketSphinx with its US English model, flite's letter-to-sound
# rules for words the dictionary lacks, libswresample to bring audio to 16 kHz. Debian's
# sphinxbase.pc names an include folder that does not exist, so only the existing ones are used.
pkg_check_modules(SPHINX REQUIRED pocketsphinx sphinxbase)
pkg_check_modules(SPHINX_SWR REQUIRED IMPORTED_TARGET libswresample libavutil)
set(sphinx_includes "")
foreach(folder IN LISTS SPHINX_INCLUDE_DIRS)
    if(EXISTS ${folder})
        list(APPEND sphinx_includes ${folder})
    endif()
endforeach()
target_include_directories(CadenzoPlatform PRIVATE ${sphinx_includes})
target_link_libraries(CadenzoPlatform PUBLIC ${SPHINX_LINK_LIBRARIES} PkgConfig::SPHINX_SWR
                      flite_cmulex flite_usenglish flite)
