# cmake -DLUPDATE=... -DSOURCES=list-file -DINCLUDE=dir -DTS_FILES=a.ts;b.ts
#       -DWORK=dir -P check_translations.cmake
# Fails when a .ts file lacks a text of the sources, leaves one untranslated
# or keeps one the sources no longer have. lupdate runs on a copy, so the
# files in the source tree are never changed by a test.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failed FALSE)
# A message up to its translation: the source, then any comments.
set(entry "<source>[^<]*</source>[ \n]*(<(comment|extracomment)>[^<]*</(comment|extracomment)>[ \n]*)*")
foreach(ts IN LISTS TS_FILES)
  get_filename_component(name "${ts}" NAME)
  file(READ "${ts}" shipped)
  foreach(mark unfinished vanished obsolete)
    string(REGEX MATCHALL "${entry}<translation type=\"${mark}\"" hits "${shipped}")
    if(hits)
      list(LENGTH hits count)
      message(SEND_ERROR "${name}: ${count} ${mark} entries:\n${hits}")
      set(failed TRUE)
    endif()
  endforeach()
  set(copy "${WORK}/${name}")
  file(COPY_FILE "${ts}" "${copy}")
  execute_process(
    COMMAND "${LUPDATE}" -silent -locations none -no-obsolete -no-ui-lines
            "-I${INCLUDE}" "@${SOURCES}" -ts "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status}):\n${out}\n${err}")
  endif()
  file(READ "${copy}" updated)
  string(REGEX MATCHALL "${entry}<translation type=\"unfinished\"" missing "${updated}")
  if(missing)
    list(LENGTH missing count)
    message(SEND_ERROR "${name} lacks ${count} texts of the sources (run the target "
                       "update_translations and translate them):\n${missing}")
    set(failed TRUE)
  endif()
  if(NOT updated STREQUAL shipped)
    message(SEND_ERROR "${name} is not as lupdate leaves it; run the target update_translations "
                       "(diff ${ts} ${copy})")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the translations are not complete")
endif()
