# cmake -DHELP2MAN= -DPROGRAM= -DSUMMARY= -DINCLUDE= -DOUTPUT= -P manpage.cmake
# Writes OUTPUT (a gzipped manual page) with help2man from PROGRAM's own
# --help and --version, with INCLUDE's hand-written sections (examples, exit
# status). A program with commands gets a COMMANDS section made the same
# way from each "PROGRAM COMMAND --help", so the page names every command
# and option the built program has.

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()
get_filename_component(name "${PROGRAM}" NAME)

# The command names: the first word of each indented line of the
# "Subcommands:" block, up to the first blank line.
set(commands)
string(FIND "${help}" "\nSubcommands:\n" at)
if(at GREATER_EQUAL 0)
  string(SUBSTRING "${help}" ${at} -1 block)
  string(REPLACE "\nSubcommands:\n" "" block "${block}")
  string(REGEX REPLACE "\n\n.*" "" block "${block}")
  string(REPLACE "\n" ";" lines "${block}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  +([a-z][a-z0-9-]*)( |$)")
      list(APPEND commands "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(includes --include "${INCLUDE}")
if(commands)
  set(section "[COMMANDS]\n")
  foreach(command IN LISTS commands)
    execute_process(
      COMMAND "${HELP2MAN}" --no-info --help-option "${command} --help" "${PROGRAM}"
      OUTPUT_VARIABLE page RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "help2man on '${name} ${command} --help' failed (${rc})")
    endif()
    # The command's synopsis line and everything from its description on;
    # its own section headings become bold lines inside this section.
    string(REGEX MATCH "\\.SH SYNOPSIS\n\\.B [^\n]*\n([^\n]*)\n" _ "${page}")
    set(synopsis "${CMAKE_MATCH_1}")
    string(FIND "${page}" ".SH DESCRIPTION\n" start)
    string(SUBSTRING "${page}" ${start} -1 body)
    string(REPLACE ".SH DESCRIPTION\n" "" body "${body}")
    string(REGEX REPLACE "\\.SS \"([^\"\n]*)\"\n" ".PP\n\\\\fB\\1\\\\fR\n" body "${body}")
    string(REPLACE ".SH OPTIONS\n" ".SH Options\n" body "${body}")
    string(REGEX REPLACE "\\.SH \"?([^\"\n]*)\"?\n" ".PP\n\\\\fB\\1:\\\\fR\n" body "${body}")
    string(APPEND section ".SS \"${name} ${command}\"\n.B ${name}\n${synopsis}\n.PP\n${body}")
  endforeach()
  set(commands_file "${OUTPUT}.commands.h2m")
  file(WRITE "${commands_file}" "${section}")
  list(PREPEND includes --include "${commands_file}")
endif()

string(REGEX REPLACE "\\.gz$" "" roff "${OUTPUT}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --name "${SUMMARY}" ${includes} --output "${roff}" "${PROGRAM}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man on ${PROGRAM} failed (${rc})")
endif()
# -n: no name or time stamp in the archive, so that a rebuild gives the same bytes.
execute_process(COMMAND gzip -9nf "${roff}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${roff} failed (${rc})")
endif()
