# Fault injection (included by tests/CMakeLists.txt): `zefora_with_faults`,
# the program over a host that fails as a fault plan says (tests/fault/),
# and the end-to-end tests that run it and check what it leaves behind.
# Neither is installed.

add_library(zefora_fault STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fault/fault_plan.cc
  ${CMAKE_CURRENT_LIST_DIR}/fault/fault_env.cc
  ${CMAKE_CURRENT_LIST_DIR}/fault/sqlite_fault_vfs.cc)
target_include_directories(zefora_fault PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zefora_fault PUBLIC zefora_platform PkgConfig::SQLITE3)

add_executable(zefora_with_faults ${CMAKE_CURRENT_LIST_DIR}/fault/zefora_with_faults.cc)
target_link_libraries(zefora_with_faults PRIVATE zefora_fault zefora_run)

add_executable(zefora_fault_tests ${CMAKE_CURRENT_LIST_DIR}/fault_test.cc)
target_link_libraries(zefora_fault_tests PRIVATE zefora_gen_input zefora_demo_install zefora_platform PkgConfig::LIBPQ PkgConfig::SQLITE3
  GTest::gtest GTest::gtest_main)
target_compile_definitions(zefora_fault_tests PRIVATE
  ZEFORA_PROGRAM="$<TARGET_FILE:zefora>"
  ZEFORA_WITH_FAULTS="$<TARGET_FILE:zefora_with_faults>"
  ZEFORA_DEMO_INSTALL="$<TARGET_FILE:zefora-demo-install>"
  ZEFORA_ARCHIVE_TOOL="$<TARGET_FILE:zefora-archive>"
  ZEFORA_DEMO_SAMPLES_DIR="${CMAKE_BINARY_DIR}/demo/samples"
  ZEFORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(zefora_fault_tests zefora zefora_with_faults zefora-demo-install zefora-archive)
gtest_discover_tests(zefora_fault_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e)
