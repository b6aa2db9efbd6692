# The UN/EDIFACT reader and its report.
add_library(edifact_reader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/edifact_tax_tally.cc
    ${CMAKE_CURRENT_LIST_DIR}/edifact_report_layout.cc)
target_include_directories(edifact_reader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(edifact_reader PUBLIC vat_common)
target_link_libraries(taxtally PRIVATE edifact_reader)

if(BUILD_TESTING)
  edi_test(edifact_reader_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/edifact_report_test.cc
      LIBS taxtally_app edifact_reader vat_echo_reader)
  target_compile_definitions(edifact_reader_test PRIVATE
      EDIFACT_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/edifact")

  # The real program on a golden interchange file, with today's date in its header.
  add_test(NAME taxtally.edifact_end_to_end
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/edifact_e2e.sh
                   $<TARGET_FILE:taxtally> ${CMAKE_CURRENT_LIST_DIR}/tests/edifact)
  set_tests_properties(taxtally.edifact_end_to_end PROPERTIES LABELS e2e TIMEOUT 60)
endif()
