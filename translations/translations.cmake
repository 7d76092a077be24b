# The window's translations, included by app/CMakeLists.txt once the gui
# library exists. translations/sorvane_<language>.ts hold the texts of the
# window and their translations; lrelease turns them into .qm files at every
# build, which the gui library carries as resources under :/i18n
# (app/translations.cpp loads them). After a change of the window's texts,
#   cmake --build build --target update_translations
# brings the .ts files up to date with the sources (lupdate), and the test
# translations.complete fails until every text is translated.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
set(sorvane_ts_files ${PROJECT_SOURCE_DIR}/translations/sorvane_ru.ts)

# The layouts' texts, as a source that lupdate reads (never compiled).
add_executable(layout_texts ${PROJECT_SOURCE_DIR}/translations/layout_texts.cpp)
target_link_libraries(layout_texts PRIVATE framework)
file(GLOB layout_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/layouts/*.layout)
set(layout_texts_source ${CMAKE_CURRENT_BINARY_DIR}/layout_texts.cpp)
# A sanitized build runs the tool too; what Qt keeps until the process ends
# is no leak of ours and must not fail the build.
add_custom_command(OUTPUT ${layout_texts_source}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:layout_texts> ${layout_texts_source} ${layout_files}
  DEPENDS layout_texts ${layout_files}
  COMMENT "Listing the texts of the dialog layouts"
  VERBATIM)
add_custom_target(layout_texts_source ALL DEPENDS ${layout_texts_source})

# Every file that holds a text of the window: the pages, the application,
# the dialog layer, their headers (lupdate learns the classes' names, the
# contexts of tr(), from them) and the layouts' list.
file(GLOB_RECURSE translated_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
  ${PROJECT_SOURCE_DIR}/pages/*_page.cpp ${PROJECT_SOURCE_DIR}/pages/*_page.h)
list(APPEND translated_sources ${layout_texts_source})
set(lupdate_options -locations none -no-obsolete -no-ui-lines)

qt6_add_lupdate(gui TS_FILES ${sorvane_ts_files} SOURCES ${translated_sources}
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR} OPTIONS ${lupdate_options})
add_dependencies(gui_lupdate layout_texts_source)
qt6_add_lrelease(gui TS_FILES ${sorvane_ts_files} QM_FILES_OUTPUT_VARIABLE sorvane_qm_files
  OPTIONS -silent)
qt6_add_resources(gui sorvane_translations PREFIX /i18n BASE ${CMAKE_CURRENT_BINARY_DIR}
  FILES ${sorvane_qm_files})

# For the test translations.complete (translations/tests.cmake, included by
# tests/gui once testing is on).
string(JOIN "\n" source_list ${translated_sources})
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/translated_sources.lst CONTENT "${source_list}\n")
set_property(GLOBAL PROPERTY SORVANE_TRANSLATED_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/translated_sources.lst)
set_property(GLOBAL PROPERTY SORVANE_TS_FILES ${sorvane_ts_files})
