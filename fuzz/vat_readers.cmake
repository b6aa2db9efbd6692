# The EDIFACT reader of taxtally on arbitrary input, after the segment copy, as the driver runs it.
edi_fuzz_target(fuzz_vat_edifact
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_edifact_fuzz.cc
    LIBS edifact_reader
    CORPUS ${PROJECT_SOURCE_DIR}/vat_report/tests/edifact)
