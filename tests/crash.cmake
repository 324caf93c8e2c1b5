# The crash suite: the real `zefora` killed at points spread over its run,
# on SQLite and on the test PostgreSQL server, its archives checked through
# zefora-archive (included by tests/CMakeLists.txt). Slow: it runs in the
# plain build only (see docs/reliability.md), and carries the label "slow".

add_executable(zefora_crash_tests ${CMAKE_CURRENT_LIST_DIR}/crash_test.cc)
target_link_libraries(zefora_crash_tests PRIVATE zefora_gen_input zefora_demo_install zefora_platform
  PkgConfig::LIBPQ PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_crash_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_crash_tests zefora zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_crash_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1200 LABELS slow)

# Resuming as users start it: from any spelling or workstation, without an
# interrupted run, two runs of the same files at once. Quick: label e2e.
add_executable(zefora_e2e_resume_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_resume_test.cc)
target_link_libraries(zefora_e2e_resume_tests PRIVATE zefora_demo_install zefora_platform PkgConfig::LIBPQ PkgConfig::SQLITE3
  GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_resume_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_resume_tests zefora zefora_with_faults zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_e2e_resume_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS e2e)

# The history of runs and the refusal of a second import of the same
# CU-AUT or CU-PRO; a stop before the first line. Quick: label e2e.
add_executable(zefora_e2e_history_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_history_test.cc)
target_link_libraries(zefora_e2e_history_tests PRIVATE zefora_demo_install zefora_platform PkgConfig::LIBPQ
  PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_history_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_USERS_TOOL="$<TARGET_FILE:zefora-users>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples")
add_dependencies(zefora_e2e_history_tests zefora zefora_with_faults zefora-demo-install zefora-archive zefora-users)
gtest_discover_tests(zefora_e2e_history_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS e2e)
