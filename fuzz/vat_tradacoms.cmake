# The TRADACOMS reader of taxtally on arbitrary input files: the segment copy, the search for
# interchanges and the reader with its work file, as the driver runs them.
edi_fuzz_target(fuzz_vat_tradacoms
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_tradacoms_fuzz.cc
    LIBS tradacoms_reader
    CORPUS ${PROJECT_SOURCE_DIR}/vat_report/tests/tradacoms)
