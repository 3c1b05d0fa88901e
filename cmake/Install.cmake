# Where `cmake --install` (and `make install`, and the Debian package) puts Orvel: the standalone
# as `orvel` (a small launcher beside the framework's application in lib/orvel), orvel-render,
# the plug-in bundles where hosts look for them, the desktop entry, icon and AppStream metadata,
# man pages and shell completion. The man pages and the changelog are compressed here, as the
# package carries them, so that an install and the package hold the same files.
include(GNUInstallDirs)

set(ORVEL_PACKAGING "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(ORVEL_GENERATED "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${ORVEL_GENERATED}")

configure_file("${ORVEL_PACKAGING}/orvel.in" "${ORVEL_GENERATED}/orvel" @ONLY)
configure_file("${ORVEL_PACKAGING}/com.quarnel.orvel.metainfo.xml.in" "${ORVEL_GENERATED}/com.quarnel.orvel.metainfo.xml" @ONLY)

set(ORVEL_COMPRESSED)
configure_file("${ORVEL_PACKAGING}/orvel.1.in" "${ORVEL_GENERATED}/orvel.1" @ONLY)
list(APPEND ORVEL_COMPRESSED "${ORVEL_GENERATED}/orvel.1")

# orvel-render's options come from its own table: its manual's OPTIONS and its completion.
configure_file("${ORVEL_PACKAGING}/orvel-render.1.in" "${ORVEL_GENERATED}/orvel-render.1.in" @ONLY)
add_custom_command(OUTPUT "${ORVEL_GENERATED}/orvel-render.1"
    COMMAND orvel-render-docs man "${ORVEL_GENERATED}/orvel-render.1.in" "${ORVEL_GENERATED}/orvel-render.1"
    DEPENDS orvel-render-docs "${ORVEL_GENERATED}/orvel-render.1.in" VERBATIM)
list(APPEND ORVEL_COMPRESSED "${ORVEL_GENERATED}/orvel-render.1")
add_custom_command(OUTPUT "${ORVEL_GENERATED}/orvel-render.bash-completion"
    COMMAND orvel-render-docs completion "${ORVEL_PACKAGING}/orvel-render.bash-completion.in"
            "${ORVEL_GENERATED}/orvel-render.bash-completion"
    DEPENDS orvel-render-docs "${ORVEL_PACKAGING}/orvel-render.bash-completion.in" VERBATIM)
configure_file("${ORVEL_PACKAGING}/changelog.in" "${ORVEL_GENERATED}/changelog" @ONLY)
list(APPEND ORVEL_COMPRESSED "${ORVEL_GENERATED}/changelog")

set(ORVEL_COMPRESSED_OUTPUTS)
foreach(source ${ORVEL_COMPRESSED})
    add_custom_command(OUTPUT "${source}.gz"
        COMMAND gzip -9nc "${source}" > "${source}.gz"
        DEPENDS "${source}" VERBATIM)
    list(APPEND ORVEL_COMPRESSED_OUTPUTS "${source}.gz")
endforeach()
add_custom_target(orvel_install_files ALL DEPENDS ${ORVEL_COMPRESSED_OUTPUTS} "${ORVEL_GENERATED}/orvel-render.bash-completion")

install(PROGRAMS "${ORVEL_GENERATED}/orvel" DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:Orvel_Standalone> DESTINATION lib/orvel)
install(TARGETS orvel-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Hosts search lib/lv2 and lib/vst3 under /usr and /usr/local, not the multiarch folders.
get_target_property(ORVEL_LV2_BUNDLE Orvel_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(ORVEL_VST3_BUNDLE Orvel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "${ORVEL_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${ORVEL_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)

install(FILES "${ORVEL_PACKAGING}/com.quarnel.orvel.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${ORVEL_PACKAGING}/com.quarnel.orvel.svg" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${ORVEL_GENERATED}/com.quarnel.orvel.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${ORVEL_GENERATED}/orvel.1.gz" "${ORVEL_GENERATED}/orvel-render.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${ORVEL_GENERATED}/orvel-render.bash-completion" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME orvel-render)
install(FILES "${ORVEL_PACKAGING}/copyright" "${ORVEL_GENERATED}/changelog.gz" "${ORVEL_FONT_LICENCE}"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel)
