# cmake -DBUILD_DIR= -DPREFIX= -DSOURCE_DIR= -DDATADIR= -DBINDIR= [-DVALIDATE=]
#       -P install_check.cmake
# Installs BUILD_DIR into PREFIX and checks what a desktop needs to show the
# program in its menu: the entry, the program it starts and the icon it names.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(entry "${PREFIX}/${DATADIR}/applications/sorvane.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS "${entry}" lines)

# The value of KEY in the [Desktop Entry] group.
function(entry_value key out)
  set(group "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[(.*)\\]$")
      set(group "${CMAKE_MATCH_1}")
    elseif(group STREQUAL "Desktop Entry" AND line MATCHES "^${key}=(.*)$")
      set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${entry} has no ${key}= in [Desktop Entry]")
endfunction()

entry_value(Type type)
entry_value(Name name)
entry_value(Exec exec)
entry_value(Icon icon)
entry_value(Categories categories)
if(NOT type STREQUAL "Application" OR NOT name STREQUAL "Sorvane")
  message(FATAL_ERROR "unexpected Type=${type} or Name=${name}")
endif()
foreach(category AudioVideo Audio Utility)
  if(NOT ";${categories};" MATCHES ";${category};")
    message(FATAL_ERROR "Categories=${categories} lacks ${category}")
  endif()
endforeach()

# The entry starts the program by name from PATH; the installed bin/ must hold
# exactly that name.
string(REGEX REPLACE " .*" "" program "${exec}")
set(binary "${PREFIX}/${BINDIR}/${program}")
if(NOT EXISTS "${binary}" OR IS_DIRECTORY "${binary}")
  message(FATAL_ERROR "Exec=${exec}, but ${binary} was not installed")
endif()
execute_process(COMMAND test -x "${binary}" RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "${binary} is not executable")
endif()

# A theme icon is looked up by name, without a path or an extension.
if(icon MATCHES "[/.]")
  message(FATAL_ERROR "Icon=${icon} must be a theme name")
endif()
set(svg "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/${icon}.svg")
if(NOT EXISTS "${svg}")
  message(FATAL_ERROR "Icon=${icon}, but ${svg} was not installed")
endif()
file(SHA256 "${svg}" installed)
file(SHA256 "${SOURCE_DIR}/icons/program.svg" drawn)
if(NOT installed STREQUAL drawn)
  message(FATAL_ERROR "${svg} is not the program icon")
endif()

if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate rejects ${entry}:\n${out}${err}")
  endif()
  if(out OR err)
    message(STATUS "desktop-file-validate: ${out}${err}")
  endif()
endif()
message(STATUS "installed entry, program and icon under ${PREFIX}")
