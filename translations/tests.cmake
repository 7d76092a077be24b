# Every text of the sources is in each .ts file and translated there, and
# no .ts file holds a text the sources no longer have.
get_property(translated_sources GLOBAL PROPERTY SORVANE_TRANSLATED_SOURCES)
get_property(ts_files GLOBAL PROPERTY SORVANE_TS_FILES)
add_test(NAME translations.complete
  COMMAND ${CMAKE_COMMAND}
    -DLUPDATE=$<TARGET_FILE:Qt6::lupdate>
    -DSOURCES=${translated_sources}
    -DINCLUDE=${PROJECT_SOURCE_DIR}
    "-DTS_FILES=${ts_files}"
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/translations-check
    -P ${PROJECT_SOURCE_DIR}/translations/check_translations.cmake)
set_tests_properties(translations.complete PROPERTIES TIMEOUT 120)
