# End-to-end tests on generated input: sets written by the input-file
# generator (tools/gen_input) imported by the real `zefora` on demo
# installations (included by tests/CMakeLists.txt).

# One end-to-end test program: `source` built against the demo installer and
# the platform layer (and `LIBS`), told where the programs it runs are, and
# discovered with a per-test `TIMEOUT` (and `LABELS`, e.g. e2e). `USERS_TOOL`,
# `WITH_FAULTS`, `SOURCE_DIR`: also the user tool, the program built with the
# fault layer, the source tree.
function(zefora_e2e_test name source)
  cmake_parse_arguments(E2E "USERS_TOOL;WITH_FAULTS;SOURCE_DIR" "TIMEOUT;LABELS" "LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${E2E_LIBS} zefora_demo_install zefora_platform GTest::gtest
    GTest::gtest_main)
  set(defs ZEFORA_PROGRAM="$<TARGET_FILE:zefora>" ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
    ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>" ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
  set(deps zefora zefora-demo-install zefora-archive)
  if(E2E_SOURCE_DIR)
    list(APPEND defs ZEFORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  if(E2E_USERS_TOOL)
    list(APPEND defs ZEFORA_USERS_TOOL="$<TARGET_FILE:zefora-users>")
    list(APPEND deps zefora-users)
  endif()
  if(E2E_WITH_FAULTS)
    list(APPEND defs ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>")
    list(APPEND deps zefora_with_faults)
  endif()
  target_compile_definitions(${name} PRIVATE ${defs})
  add_dependencies(${name} ${deps})
  if(E2E_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${E2E_TIMEOUT} LABELS ${E2E_LABELS})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${E2E_TIMEOUT})
  endif()
endfunction()

zefora_e2e_test(zefora_e2e_generated_tests e2e_generated_test.cc TIMEOUT 600 LABELS e2e SOURCE_DIR
  LIBS zefora_gen_input)

# The decoded export and the agent view of zefora-archive on a generated set
# imported by the real `zefora`, on SQLite and, when a test server is
# running (scripts/test-postgres.sh), on PostgreSQL.
zefora_e2e_test(zefora_e2e_export_tests e2e_export_test.cc TIMEOUT 600
  LIBS zefora_gen_input zefora_archive_views PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt)

# Several workstations importing overlapping new agents and payees at once,
# and runs killed while they create agents: 2 workstations on SQLite, 4 on
# PostgreSQL when a test server is running.
zefora_e2e_test(zefora_e2e_workstations_tests e2e_workstations_test.cc TIMEOUT 900 WITH_FAULTS
  LIBS PkgConfig::LIBPQ fmt::fmt)

# `zefora --preview` then the real run of a generated set: what the preview
# announced is what the run did, and the preview left nothing; another
# workstation imports while a preview runs.
zefora_e2e_test(zefora_e2e_preview_tests e2e_preview_test.cc TIMEOUT 300 LABELS e2e
  LIBS zefora_gen_input PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt)

# zefora-archive undo on generated sets imported by the real `zefora`, on
# SQLite and, when a test server is running, on PostgreSQL.
zefora_e2e_test(zefora_e2e_undo_tests e2e_undo_test.cc TIMEOUT 600 USERS_TOOL WITH_FAULTS
  LIBS zefora_gen_input zefora_archive_reader PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt)

# Writes sent ahead on PostgreSQL and refused: the group done again gives what
# a run waiting for every answer gives (skipped without a test server).
zefora_e2e_test(zefora_e2e_send_ahead_tests e2e_send_ahead_test.cc TIMEOUT 300 LABELS e2e USERS_TOOL
  LIBS zefora_gen_input zefora_archive_reader PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt)
