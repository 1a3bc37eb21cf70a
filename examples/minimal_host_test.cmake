# Runs the example host once and checks what it did:
#   cmake -DEXIT=<code> -DSTDOUT=<file or empty> [-DRUNNER=<emulator>] [-DREGISTRY_FILE=<file>]
#         [-DREGISTER_WITH=<command> -DUNREGISTER_WITH=<command>]
#         -P minimal_host_test.cmake -- <program> <arguments...>
# EXIT 0: standard output is exactly the file STDOUT (line ends aside) and nothing is on stderr.
# Any other EXIT: that exit code, nothing on stdout and exactly one line on stderr.
# Either way the registry is as the run found it: the player class is there afterwards only when
# REGISTER_WITH (a command with its arguments separated by |) registered it before the run, and then
# UNREGISTER_WITH takes it away again. The registry is REGISTRY_FILE (our platform's, which the
# environment names too), else the one that RUNNER's `reg query` sees.
set(command)
set(found OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(found)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(found ON)
  endif()
endforeach()
if(RUNNER)
  list(PREPEND command "${RUNNER}")
endif()

if(REGISTRY_FILE)
  get_filename_component(registry_dir "${REGISTRY_FILE}" DIRECTORY)
  file(MAKE_DIRECTORY "${registry_dir}")
  file(REMOVE "${REGISTRY_FILE}")
endif()
if(REGISTER_WITH)
  string(REPLACE "|" ";" installer "${REGISTER_WITH}")
  execute_process(COMMAND ${installer} RESULT_VARIABLE installed OUTPUT_QUIET)
  if(NOT installed EQUAL 0)
    message(FATAL_ERROR "the module cannot be registered before the run: ${installer}")
  endif()
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")

set(problems)
if(NOT code STREQUAL "${EXIT}")
  list(APPEND problems "expected exit ${EXIT}")
endif()
if(EXIT EQUAL 0)
  file(READ "${STDOUT}" want)
  if(NOT out STREQUAL want)
    list(APPEND problems "standard output is not ${STDOUT}:\n${want}")
  endif()
  if(NOT err STREQUAL "")
    list(APPEND problems "a run that succeeds writes nothing on stderr")
  endif()
elseif(NOT out STREQUAL "" OR NOT err MATCHES "^minimal_host: [^\n]+\n$")
  list(APPEND problems "a failure is one line on stderr and nothing else")
endif()

# The player class by its ProgID and by its CLSID.
foreach(key "PictavoModule.Player" "CLSID\\{F9D48630-FB94-4C8E-8FD3-D09DC882C094}")
  set(present OFF)
  if(REGISTRY_FILE)
    if(EXISTS "${REGISTRY_FILE}")
      file(READ "${REGISTRY_FILE}" registry)
      string(TOUPPER "${registry}" registry)
      string(TOUPPER "[HKEY_CLASSES_ROOT\\${key}]" section)
      string(FIND "${registry}" "${section}" at)
      if(at GREATER_EQUAL 0)
        set(present ON)
      endif()
    endif()
  else()
    execute_process(COMMAND "${RUNNER}" reg query "HKCR\\${key}" RESULT_VARIABLE queried OUTPUT_QUIET ERROR_QUIET)
    if(queried EQUAL 0)
      set(present ON)
    endif()
  endif()
  if(REGISTER_WITH AND NOT present)
    list(APPEND problems "HKEY_CLASSES_ROOT\\${key} was registered before the run and is gone")
  elseif(NOT REGISTER_WITH AND present)
    list(APPEND problems "HKEY_CLASSES_ROOT\\${key} is still registered after the run")
  endif()
endforeach()

# The registry goes back to what it was before any failure is reported: other tests share it.
if(UNREGISTER_WITH)
  string(REPLACE "|" ";" uninstaller "${UNREGISTER_WITH}")
  execute_process(COMMAND ${uninstaller} OUTPUT_QUIET)
endif()

if(problems)
  string(JOIN "\n" problems ${problems})
  string(JOIN " " shown ${command})
  message(FATAL_ERROR "${problems}\n${shown}\nexit: ${code}\n--- stdout\n${out}--- stderr\n${err}---")
endif()
