# idocferry's step from the IDoc file to the rows of its call, into the tables the simulated
# system describes; the seeds are the IDoc model's and the sample IDoc files.
edi_fuzz_target(fuzz_idocferry_rows
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idocferry_rows_fuzz.cc
    LIBS fuzz_support idocferry_core sapsim_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/idoc_file ${PROJECT_SOURCE_DIR}/samples/idoc
    SECONDS 20)
