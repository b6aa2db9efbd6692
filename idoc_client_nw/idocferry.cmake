# idocferry: sends every IDoc of one IDoc file to SAP in one transactional call.
add_library(idocferry_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ferry_command_line.cc
    ${CMAKE_CURRENT_LIST_DIR}/idoc_rows.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_idoc_file.cc
    ${CMAKE_CURRENT_LIST_DIR}/send_transaction.cc)
target_include_directories(idocferry_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(idocferry_core PUBLIC idoc_file idoc_records sap_strings nwrfc)

add_executable(idocferry ${CMAKE_CURRENT_LIST_DIR}/ferry_main.cc)
target_link_libraries(idocferry PRIVATE idocferry_core)

if(BUILD_TESTING)
  edi_test(idocferry_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_command_line_test.cc
      LIBS idocferry_core)

  # The real binary against the in-process simulator.
  add_library(ferry_test_support STATIC
      ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_test_support.cc
      ${CMAKE_CURRENT_LIST_DIR}/tests/idoc_test_files.cc)
  target_include_directories(ferry_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ferry_test_support
      PUBLIC sapsim_core idoc_file win_test_process GTest::gtest)
  add_dependencies(ferry_test_support idocferry)
  target_compile_definitions(ferry_test_support PRIVATE IDOCFERRY_BIN="$<TARGET_FILE:idocferry>")

  edi_test(idocferry_run_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_run_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_send_test.cc
      LIBS ferry_test_support)
  add_dependencies(idocferry_run_test idocferry)
  target_compile_definitions(idocferry_run_test PRIVATE IDOCFERRY_BIN="$<TARGET_FILE:idocferry>")

  # The round trip: idocferry to the simulator, the stored transaction on to idocharbor.
  edi_test(idocferry_roundtrip_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_roundtrip_test.cc
      LIBS ferry_test_support harbor_test_support)
  add_dependencies(idocferry_roundtrip_test idocferry idocharbor)
  target_compile_definitions(idocferry_roundtrip_test PRIVATE
      IDOCFERRY_BIN="$<TARGET_FILE:idocferry>"
      IDOCHARBOR_BIN="$<TARGET_FILE:idocharbor>"
      SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples/idoc")
endif()
