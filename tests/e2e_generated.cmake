# End-to-end tests on generated input: sets written by the input-file
# generator (tools/gen_input) imported by the real `zefora` on demo
# installations (included by tests/CMakeLists.txt).

add_executable(zefora_e2e_generated_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_generated_test.cc)
target_link_libraries(zefora_e2e_generated_tests PRIVATE zefora_gen_input zefora_demo_install zefora_platform
  GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_generated_tests PRIVATE
  ZEFORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_generated_tests zefora zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_e2e_generated_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e)

# The decoded export and the agent view of zefora-archive on a generated set
# imported by the real `zefora`, on SQLite and, when a test server is
# running (scripts/test-postgres.sh), on PostgreSQL.
add_executable(zefora_e2e_export_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_export_test.cc)
target_link_libraries(zefora_e2e_export_tests PRIVATE zefora_gen_input zefora_demo_install zefora_archive_views
  zefora_platform PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_export_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_export_tests zefora zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_e2e_export_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Several workstations importing overlapping new agents and payees at once,
# and runs killed while they create agents: 2 workstations on SQLite, 4 on
# PostgreSQL when a test server is running.
add_executable(zefora_e2e_workstations_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_workstations_test.cc)
target_link_libraries(zefora_e2e_workstations_tests PRIVATE zefora_demo_install zefora_platform
  PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_workstations_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_workstations_tests zefora zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_e2e_workstations_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)

# `zefora --preview` then the real run of a generated set: what the preview
# announced is what the run did, and the preview left nothing; another
# workstation imports while a preview runs.
add_executable(zefora_e2e_preview_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_preview_test.cc)
target_link_libraries(zefora_e2e_preview_tests PRIVATE zefora_gen_input zefora_demo_install zefora_platform
  PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_preview_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_preview_tests zefora zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_e2e_preview_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS e2e)

# zefora-archive undo on generated sets imported by the real `zefora`, on
# SQLite and, when a test server is running, on PostgreSQL.
add_executable(zefora_e2e_undo_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_undo_test.cc)
target_link_libraries(zefora_e2e_undo_tests PRIVATE zefora_gen_input zefora_demo_install zefora_archive_reader
  zefora_platform PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_undo_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_USERS_TOOL="$<TARGET_FILE:zefora-users>"
  ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_undo_tests zefora zefora_with_faults zefora-demo-install zefora-archive zefora-users)
gtest_discover_tests(zefora_e2e_undo_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Writes sent ahead on PostgreSQL and refused: the group done again gives what
# a run waiting for every answer gives (skipped without a test server).
add_executable(zefora_e2e_send_ahead_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_send_ahead_test.cc)
target_link_libraries(zefora_e2e_send_ahead_tests PRIVATE zefora_gen_input zefora_demo_install zefora_archive_reader
  zefora_platform PkgConfig::SQLITE3 PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_send_ahead_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_USERS_TOOL="$<TARGET_FILE:zefora-users>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_send_ahead_tests zefora zefora-demo-install zefora-archive zefora-users)
gtest_discover_tests(zefora_e2e_send_ahead_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS e2e)
