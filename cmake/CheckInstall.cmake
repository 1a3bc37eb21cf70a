# Installs the build into a fresh prefix and checks what is there and that the installed command runs
# and finds its module: cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -DSAMPLE=<picture> -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
include(GNUInstallDirs)
foreach(file
    ${CMAKE_INSTALL_BINDIR}/pictavo
    ${CMAKE_INSTALL_LIBDIR}/pictavo/PictavoModule.so
    ${CMAKE_INSTALL_MANDIR}/man1/pictavo.1
    ${CMAKE_INSTALL_DATADIR}/bash-completion/completions/pictavo
    ${CMAKE_INSTALL_DATADIR}/applications/pictavo.desktop)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/pictavo.desktop desktop)
foreach(type image/jpeg image/bmp image/gif image/png image/vnd.wap.wbmp image/x-ota-bitmap)
  if(NOT desktop MATCHES "MimeType=.*${type};")
    message(FATAL_ERROR "the desktop entry lacks ${type}")
  endif()
endforeach()
# Run from the prefix alone: no module named by the environment, the build's libraries out of sight.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PICTAVO_MODULE --unset=LD_LIBRARY_PATH
                        PICTAVO_REGISTRY=${PREFIX}/registry.reg
                        ${PREFIX}/${CMAKE_INSTALL_BINDIR}/pictavo info ${SAMPLE}
                RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the installed pictavo fails: ${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
