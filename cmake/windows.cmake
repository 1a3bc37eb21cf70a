# The Windows build: PictavoModule.dll from the module code compiled against the system headers,
# with its type library made by widl and its registry script linked in as a resource, and the tests
# that run on any Win32 implementation, started through Wine (scripts/wine-run) by ctest.
#
# What it needs comes from scripts/bootstrap-windows: the MinGW cross compiler, widl, Wine's system
# .idl files, and static cross builds of libpng and libjpeg-turbo in PICTAVO_WINDOWS_PREFIX.

if(DEFINED ENV{PICTAVO_WINDOWS_CACHE})
  set(windows_cache "$ENV{PICTAVO_WINDOWS_CACHE}")
else()
  set(windows_cache "$ENV{HOME}/.cache/pictavo-windows")
endif()
set(PICTAVO_WINDOWS_PREFIX "${windows_cache}/i686" CACHE PATH
    "Where scripts/bootstrap-windows installed the cross-built libraries")
set(PICTAVO_SYSTEM_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "The system .idl files (libwine-dev)")
set(PICTAVO_SYSTEM_TYPELIB_DIR /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "stdole2.tlb, imported by the type library (wine32)")
set(PICTAVO_MINGW_ROOT /usr/i686-w64-mingw32)

find_program(PICTAVO_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)

# Static libraries, linked by path: -lz would pick zlib1.dll's import library.
foreach(lib png16 jpeg)
  if(NOT EXISTS ${PICTAVO_WINDOWS_PREFIX}/lib/lib${lib}.a)
    message(FATAL_ERROR "lib${lib}.a is missing from ${PICTAVO_WINDOWS_PREFIX}: run scripts/bootstrap-windows")
  endif()
endforeach()
add_library(pictavo_windows_libs INTERFACE)
target_include_directories(pictavo_windows_libs SYSTEM INTERFACE ${PICTAVO_WINDOWS_PREFIX}/include)
target_link_libraries(pictavo_windows_libs INTERFACE
  ${PICTAVO_WINDOWS_PREFIX}/lib/libpng16.a ${PICTAVO_WINDOWS_PREFIX}/lib/libjpeg.a
  ${PICTAVO_MINGW_ROOT}/lib/libz.a)

# System headers that MinGW lacks and the SDK has (the registrar's interface), made from the system
# .idl files.
set(PICTAVO_WINDOWS_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PICTAVO_WINDOWS_GENERATED})
add_custom_command(
  OUTPUT ${PICTAVO_WINDOWS_GENERATED}/atliface.h
  COMMAND ${PICTAVO_WIDL} -I${PICTAVO_SYSTEM_IDL_DIR} -h -o ${PICTAVO_WINDOWS_GENERATED}/atliface.h
          ${PICTAVO_SYSTEM_IDL_DIR}/atliface.idl
  DEPENDS ${PICTAVO_SYSTEM_IDL_DIR}/atliface.idl
  COMMENT "atliface.h from the system's atliface.idl")
add_custom_target(pictavo_system_headers DEPENDS ${PICTAVO_WINDOWS_GENERATED}/atliface.h)

# Doubles are computed as doubles, in SSE2 registers, as on every other target: with the x87 unit's
# 80-bit intermediates the PNG colour curve (255.0 * (v * k), truncated) lands one lower for every
# nonzero value. Every processor that runs a current 32-bit Windows has SSE2.
add_compile_options(-msse2 -mfpmath=sse)

# Everything the DLL and the tests link: the module's code and the system's libraries. The runtime of
# the compiler is linked in, so that the DLL needs nothing but the system's own DLLs. AlphaBlend is
# msimg32's.
set(PICTAVO_WINDOWS_SYSTEM_LIBS ole32 oleaut32 uuid gdi32 msimg32 user32 kernel32)
add_link_options(-static-libgcc -static-libstdc++ -static)

add_library(pictavo_core STATIC ${PICTAVO_CORE_SOURCES})
add_dependencies(pictavo_core pictavo_system_headers)
target_include_directories(pictavo_core PUBLIC ${CMAKE_SOURCE_DIR} ${PICTAVO_WINDOWS_GENERATED})
target_link_libraries(pictavo_core PUBLIC pictavo_windows_libs ${PICTAVO_WINDOWS_SYSTEM_LIBS})

add_subdirectory(module)
add_subdirectory(host)
add_subdirectory(examples)

if(PICTAVO_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
