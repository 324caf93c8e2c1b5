# Install rules: `cmake --install build --prefix DIR` gives
#
#   DIR/bin/                     the programs
#   DIR/lib/zefora/components/   the two components, libzefora_recman.so.1 and
#                                libzefora_usermgmt.so.1 (loaded by path, so
#                                no development link is installed)
#   DIR/share/zefora/procedure/  the demo procedure as built
#   DIR/share/zefora/samples/    the sample input files (samples-extended/:
#                                the larger set ./demo.sh imports)
#   DIR/share/zefora/reference/  the reference database and its SQL
#   DIR/share/doc/zefora/        README.md and docs/
#   DIR/share/man/man1/          one page per program
#   DIR/share/locale/LANG/LC_MESSAGES/zefora.mo   the catalogues of the
#                                program's texts (cmake/ZeforaTranslations.cmake)
#   DIR/share/bash-completion/completions/   every program (packaging/bash-completion)
#
# The programs find the rest from their own folder (no path of the build is
# compiled in); the relative steps follow GNUInstallDirs.

set_target_properties(zefora_recman zefora_usermgmt PROPERTIES SOVERSION ${ZEFORA_COMPONENT_SOVERSION})

set(zefora_programs zefora zefora-users zefora-archive zefora-gen-input zefora-demo-install zefora-demo-show
    zefora-setup zefora-proc-compile zefora-regcomp)
install(TARGETS ${zefora_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zefora_recman zefora_usermgmt LIBRARY DESTINATION ${ZEFORA_INSTALL_COMPONENTDIR} NAMELINK_SKIP)

set(zefora_data ${CMAKE_INSTALL_DATADIR}/zefora)
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/proc/ DESTINATION ${zefora_data}/procedure)
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/samples/ DESTINATION ${zefora_data}/samples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/samples-extended/ DESTINATION ${zefora_data}/samples-extended)
install(FILES ${CMAKE_BINARY_DIR}/demo/reference/Riferimento.sqlite ${CMAKE_SOURCE_DIR}/demo/reference/reference.sql
        DESTINATION ${zefora_data}/reference)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.json")

# Manual pages: written by hand in roff (man/*.1), installed compressed as
# Debian keeps them.
find_program(ZEFORA_GZIP gzip REQUIRED)
set(zefora_man_pages)
foreach(program ${zefora_programs})
  set(page ${CMAKE_SOURCE_DIR}/man/${program}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZEFORA_GZIP} -9nc ${page} > ${packed}
    DEPENDS ${page}
    COMMENT "Manual page ${program}(1)")
  list(APPEND zefora_man_pages ${packed})
endforeach()
add_custom_target(zefora_man_pages ALL DEPENDS ${zefora_man_pages})
install(FILES ${zefora_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash completion of every program: one file, under each program's name
# (bash-completion loads a command's completion by the command's name).
foreach(program ${zefora_programs})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/zefora
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
