# The end-to-end tests: the real `zefora` run as a process on demo
# installations made by the real zefora-demo-install, the archives read back
# with the real zefora-archive (included by tests/CMakeLists.txt).

add_executable(zefora_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_import_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_layout_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_run_outcome_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_records_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_input_check_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_values_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_planted_links_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_command_line_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/e2e_language_test.cc)
target_link_libraries(zefora_e2e_tests PRIVATE zefora_demo_install zefora_platform PkgConfig::SQLITE3
  PkgConfig::LIBPQ fmt::fmt GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_e2e_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_USERS_TOOL="$<TARGET_FILE:zefora-users>"
  ZEFORA_SETUP_TOOL="$<TARGET_FILE:zefora-setup>"
  ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples"
  ZEFORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ZEFORA_BUILD_LOCALEDIR="${CMAKE_BINARY_DIR}/share/locale")
add_dependencies(zefora_e2e_tests zefora zefora-demo-install zefora-archive zefora-users zefora-setup
  zefora_with_faults zefora_translations)
gtest_discover_tests(zefora_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e)
