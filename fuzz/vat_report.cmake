# The VAT report printer's handling of outside input: the segment copy, the split into the
# segment table, the interchange test, field formatting and money parsing. The seeds are the
# sample and the readers' test interchanges.
edi_fuzz_target(fuzz_vat_segments
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_segments_fuzz.cc
    LIBS vat_common
    CORPUS ${PROJECT_SOURCE_DIR}/vat_report/samples ${PROJECT_SOURCE_DIR}/vat_report/tests/edifact
           ${PROJECT_SOURCE_DIR}/vat_report/tests/tradacoms
    SECONDS 45)
