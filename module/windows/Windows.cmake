# PictavoModule.dll: the module code behind the four exports named in the .def file, with the type
# library (made by widl from the project's .idl) as resource TYPELIB 1 and the registry script as
# resource REGISTRY 101, both linked in by windres.

add_custom_command(
  OUTPUT ${generated}/PictavoModule.tlb
  COMMAND ${PICTAVO_WIDL} --win32 -I${PICTAVO_SYSTEM_IDL_DIR} -L${PICTAVO_SYSTEM_TYPELIB_DIR} -t
          -o ${generated}/PictavoModule.tlb ${CMAKE_CURRENT_SOURCE_DIR}/PictavoModule.idl
  DEPENDS PictavoModule.idl
  COMMENT "Type library from PictavoModule.idl (widl)")

set(PICTAVO_MODULE_RGS ${CMAKE_CURRENT_SOURCE_DIR}/PictavoModule.rgs)
set(PICTAVO_MODULE_TLB ${generated}/PictavoModule.tlb)
configure_file(windows/PictavoModule.rc.in ${generated}/PictavoModule.rc @ONLY)
set_source_files_properties(${generated}/PictavoModule.rc PROPERTIES
  OBJECT_DEPENDS "${PICTAVO_MODULE_RGS};${PICTAVO_MODULE_TLB}")

file(GLOB MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
# On Linux the resources are registered at load time; here they are in the DLL's resource section.
list(REMOVE_ITEM MODULE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ModuleResources.cpp)

add_library(PictavoModule SHARED ${MODULE_SOURCES} ${generated}/PictavoModule.rc
            ${CMAKE_CURRENT_SOURCE_DIR}/windows/PictavoModule.def)
set_target_properties(PictavoModule PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(PictavoModule PRIVATE pictavo_core)
# The exports are the .def file's names, undecorated; nothing else of the module is visible.
target_link_options(PictavoModule PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
