# The message catalogues (GNU gettext, text domain "quillory"): po/quillory.pot extracted from the
# sources, po/<lang>.po for each language in po/LINGUAS, compiled into the build tree's
# locale/<lang>/LC_MESSAGES/quillory.mo (where a program run from the build finds them) and
# installed under share/locale.
find_program(XGETTEXT xgettext REQUIRED)
find_program(MSGMERGE msgmerge REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)

set(QUILLORY_PO_DIR ${PROJECT_SOURCE_DIR}/po)
set(QUILLORY_LOCALE_BUILD_DIR ${PROJECT_BINARY_DIR}/locale)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLORY_PO_DIR}/LINGUAS)
file(STRINGS ${QUILLORY_PO_DIR}/LINGUAS QUILLORY_LANGUAGES REGEX "^[^#]")
string(REPLACE " " ";" QUILLORY_LANGUAGES "${QUILLORY_LANGUAGES}")

# Brings the template and every catalogue up to date with the sources (run by hand; the result is
# committed).
add_custom_target(quillory_pot
  COMMAND ${CMAKE_COMMAND} -E env QUILLORY_VERSION=${PROJECT_VERSION}
          ${QUILLORY_PO_DIR}/extract-messages.sh ${PROJECT_SOURCE_DIR} ${QUILLORY_PO_DIR}/quillory.pot
  COMMENT "Extracting the messages into po/quillory.pot"
  VERBATIM)
set(merges)
foreach(lang ${QUILLORY_LANGUAGES})
  list(APPEND merges COMMAND ${MSGMERGE} --quiet --update --backup=none --add-location=file
       ${QUILLORY_PO_DIR}/${lang}.po ${QUILLORY_PO_DIR}/quillory.pot)
endforeach()
add_custom_target(quillory_update_po ${merges}
  COMMENT "Merging po/quillory.pot into the catalogues"
  VERBATIM)
add_dependencies(quillory_update_po quillory_pot)

set(compiled)
foreach(lang ${QUILLORY_LANGUAGES})
  set(mo ${QUILLORY_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/quillory.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLORY_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${QUILLORY_PO_DIR}/${lang}.po
    DEPENDS ${QUILLORY_PO_DIR}/${lang}.po
    VERBATIM)
  list(APPEND compiled ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(quillory_translations ALL DEPENDS ${compiled})
