# The system speech recogniser: PocketSphinx with its US English model, run by the helper
# program cadenzo-sphinx (see CadenzoSphinx/). The layer itself needs flite's letter-to-sound
# rules (for the script's words) and the helper's place in the build tree, where it is looked
# for after the places beside the installed application.
target_link_libraries(CadenzoPlatform PUBLIC flite_cmulex flite_usenglish flite)
target_compile_definitions(CadenzoPlatform PRIVATE
    CADENZO_SPHINX_HELPER_BUILT="${PROJECT_BINARY_DIR}/Cadenzo/App/cadenzo-sphinx")
