# Reading arbitrary bytes as an IDoc file through the IDoc file model.
edi_fuzz_target(fuzz_idoc_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idoc_file_fuzz.cc
    LIBS idoc_file
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/idoc_file ${PROJECT_SOURCE_DIR}/samples/idoc
    SECONDS 20)
