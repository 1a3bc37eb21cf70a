# What `cmake --install` puts under the prefix: the pictavo command, the module and the platform
# library it loads (in lib/pictavo, found from the command's own folder), the manual page, the bash
# completion and the desktop entry of the viewer.
include(GNUInstallDirs)
set(PICTAVO_INSTALL_LIBRARIES ${CMAKE_INSTALL_LIBDIR}/pictavo)
install(TARGETS pictavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pictavo_platform LIBRARY DESTINATION ${PICTAVO_INSTALL_LIBRARIES})
install(TARGETS PictavoModule LIBRARY DESTINATION ${PICTAVO_INSTALL_LIBRARIES})
file(RELATIVE_PATH pictavo_libraries_from_bin /${CMAKE_INSTALL_BINDIR} /${PICTAVO_INSTALL_LIBRARIES})
set_target_properties(pictavo PROPERTIES INSTALL_RPATH "$ORIGIN/${pictavo_libraries_from_bin}")
set_target_properties(PictavoModule PROPERTIES INSTALL_RPATH "$ORIGIN")
target_compile_definitions(pictavo PRIVATE PICTAVO_INSTALLED_MODULE_FOLDER="${pictavo_libraries_from_bin}")
install(FILES ${CMAKE_SOURCE_DIR}/docs/pictavo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/pictavo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pictavo)
install(FILES ${CMAKE_SOURCE_DIR}/data/pictavo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
