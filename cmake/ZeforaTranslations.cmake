# The program's texts in other languages (platform/translate.h): each
# po/LANG.po is compiled with msgfmt into the build tree's
# share/locale/LANG/LC_MESSAGES/zefora.mo, where the tests point
# ZEFORA_LOCALEDIR, and installed under share/locale, where the programs
# find it from their own folder.
#
#   cmake --build build --target zefora_pot   extracts the texts into po/zefora.pot

find_program(ZEFORA_MSGFMT msgfmt REQUIRED)
find_program(ZEFORA_XGETTEXT xgettext REQUIRED)

set(ZEFORA_LANGUAGES it)
set(ZEFORA_BUILD_LOCALEDIR ${CMAKE_BINARY_DIR}/share/locale)

file(RELATIVE_PATH zefora_rel_locale /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LOCALEDIR})
target_compile_definitions(zefora_platform PRIVATE ZEFORA_REL_LOCALE_DIR="${zefora_rel_locale}")

set(zefora_catalogues)
foreach(lang ${ZEFORA_LANGUAGES})
  set(po ${CMAKE_SOURCE_DIR}/po/${lang}.po)
  set(mo ${ZEFORA_BUILD_LOCALEDIR}/${lang}/LC_MESSAGES/zefora.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEFORA_BUILD_LOCALEDIR}/${lang}/LC_MESSAGES
    COMMAND ${ZEFORA_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Catalogue ${lang}")
  list(APPEND zefora_catalogues ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(zefora_translations ALL DEPENDS ${zefora_catalogues})

add_custom_target(zefora_pot
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/extract-messages.sh ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/po/zefora.pot
  COMMENT "Extracting the texts into po/zefora.pot"
  VERBATIM)
