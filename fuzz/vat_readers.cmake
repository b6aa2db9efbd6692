# The two readers of taxtally on arbitrary input, after the segment copy, as the driver runs
# them; the seeds are the readers' test interchanges (libFuzzer reads the folder recursively).
edi_fuzz_target(fuzz_vat_readers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_readers_fuzz.cc
    LIBS fuzz_support edifact_reader tradacoms_reader
    CORPUS ${PROJECT_SOURCE_DIR}/vat_report/tests
    SECONDS 90)
