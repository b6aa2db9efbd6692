# The VAT report printer's handling of outside input: the segment copy, the split into the
# segment table, the interchange test, field formatting and money parsing.
edi_fuzz_target(fuzz_vat_segments
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_segments_fuzz.cc
    LIBS vat_common
    CORPUS ${PROJECT_SOURCE_DIR}/vat_report/samples)
