# The Debian package, made by CPack from the installed tree of this build:
#
#   cpack --config build/CPackConfig.cmake -B build/package
#   (or: cmake --build build --target package)
#
# One binary package, zefora: Depends are computed from the shared libraries
# the programs and components link (dpkg-shlibdeps), so no -dev package is
# named; the ODBC drivers that the reference database may be reached through
# are Recommends; the clients used for backups are Suggests. See docs/admin.md.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zefora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZEFORA")
set(CPACK_PACKAGE_CONTACT "ZEFORA maintainers <zefora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch importer for the Certificazione Unica 2023 procedure")
set(CPACK_PACKAGE_DESCRIPTION
"ZEFORA reads the fixed-width files of withholding agents, payees,
self-employment income and commissions and writes them into the archives
of the Certificazione Unica 2023 procedure through a keyed record manager
stored in SQLite or, shared by several workstations, in PostgreSQL.
.
This package holds the program, its tools, the record-manager and
user-management components, a demo installation, the manual pages and
the Italian translation of the program's messages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private component folder is not a library path of the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${ZEFORA_INSTALL_COMPONENTDIR})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unixodbc, odbc-postgresql, odbc-mariadb, tdsodbc, libsqliteodbc")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No maintainer scripts: the components are private libraries, loaded by
# path from /usr/lib/zefora/components, which the dynamic linker's cache
# never holds, so neither ldconfig nor its trigger has anything to do (CPack
# adds ldconfig calls only for libraries one folder below /usr/lib).

# What Debian asks of every package's documentation folder.
set(zefora_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${zefora_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${ZEFORA_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${zefora_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Package changelog")
add_custom_target(zefora_package_docs ALL DEPENDS ${zefora_changelog})
install(FILES ${zefora_changelog} ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
