# The TRADACOMS reader with its work file "WORK.INV", and its report.
add_library(tradacoms_reader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tradacoms_tax_tally.cc
    ${CMAKE_CURRENT_LIST_DIR}/tradacoms_work_file.cc)
target_include_directories(tradacoms_reader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tradacoms_reader PUBLIC vat_common win_clock)
target_link_libraries(taxtally PRIVATE tradacoms_reader)

if(BUILD_TESTING)
  # The reader's pieces, and whole reports through the driver against the hand-written reports
  # in tests/tradacoms/.
  edi_test(tradacoms_reader_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms_work_file_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms_tax_tally_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms_report_test.cc
      LIBS taxtally_app tradacoms_reader edifact_reader vat_echo_reader)
  target_compile_definitions(tradacoms_reader_test PRIVATE
      TRADACOMS_CASES_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms")

  # The real program on a TRADACOMS interchange, with today's date in the report header.
  add_test(NAME taxtally.tradacoms_end_to_end
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms_e2e.sh
                   $<TARGET_FILE:taxtally> ${CMAKE_CURRENT_LIST_DIR}/tests/tradacoms)
  set_tests_properties(taxtally.tradacoms_end_to_end PROPERTIES LABELS e2e TIMEOUT 60)
endif()
