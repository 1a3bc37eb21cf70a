# Makes the module's type library, in the platform's text form, from the interface definitions, so
# that the identifiers and names are written down once, in the .idl.
#   cmake -DINPUT=PictavoModule.idl -DOUTPUT=PictavoModule.tlb -P IdlToTypeLib.cmake
# Takes the library (its uuid, version, helpstring and name) and every interface that has a uuid of
# its own, with its oleautomation or dual attribute; an interface named inside the coclass has no
# uuid, so it is not counted twice.
file(READ "${INPUT}" idl)
# Comments could hide or fake a definition.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" idl "${idl}")
string(REGEX REPLACE "//[^\n]*" "" idl "${idl}")

set(space "[ \t\r\n]*")
set(name "[A-Za-z_][A-Za-z0-9_]*")
set(guid "[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+")

function(fail message)
  message(FATAL_ERROR "${INPUT}: ${message}")
endfunction()

# The library.
string(REGEX MATCHALL "\\[[^[]*\\]${space}library${space}${name}" libraries "${idl}")
list(LENGTH libraries count)
if(NOT count EQUAL 1)
  fail("expected one library, found ${count}")
endif()
if(NOT libraries MATCHES "uuid\\((${guid})\\)")
  fail("the library has no uuid")
endif()
string(TOUPPER "${CMAKE_MATCH_1}" libid)
if(NOT libraries MATCHES "version\\(([0-9]+)\\.([0-9]+)\\)")
  fail("the library has no version(major.minor)")
endif()
set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
set(helpstring "")
if(libraries MATCHES "helpstring\\(\"([^\"]*)\"\\)")
  set(helpstring "${CMAKE_MATCH_1}")
endif()
string(REGEX MATCH "library${space}(${name})$" ignored "${libraries}")
set(library "${CMAKE_MATCH_1}")

set(text "pictavo-typelib 1\n")
string(APPEND text "library {${libid}} ${version} ${library}\n")
if(NOT helpstring STREQUAL "")
  string(APPEND text "helpstring ${helpstring}\n")
endif()
string(APPEND text "lcid 0\n")

# The interfaces, in the order of their definitions.
string(REGEX MATCHALL "\\[[^[]*uuid\\(${guid}\\)[^[]*\\]${space}interface${space}${name}" interfaces "${idl}")
if(interfaces STREQUAL "")
  fail("no interface with a uuid")
endif()
foreach(definition IN LISTS interfaces)
  string(REGEX MATCH "uuid\\((${guid})\\)" ignored "${definition}")
  string(TOUPPER "${CMAKE_MATCH_1}" iid)
  string(REGEX MATCH "interface${space}(${name})$" ignored "${definition}")
  set(line "interface {${iid}} ${CMAKE_MATCH_1}")
  # RegisterTypeLib gives only an automation interface an Interface key, so the attribute goes with
  # it. A quoted text (a helpstring) may hold the words without meaning them.
  string(REGEX REPLACE "\\]${space}interface${space}${name}$" "" attributes "${definition}")
  string(REGEX REPLACE "\"[^\"]*\"" "" attributes "${attributes}")
  set(word "(^|[^A-Za-z0-9_])(dual|oleautomation)([^A-Za-z0-9_]|$)")
  if(attributes MATCHES "${word}")
    string(APPEND line " ${CMAKE_MATCH_2}")
  endif()
  string(APPEND text "${line}\n")
endforeach()

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
