# The simulator's own files: manifests of its store read back at start, and IDoc files that
# `sapsim push --file` reads.
edi_fuzz_target(fuzz_sapsim_store
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sapsim_store_fuzz.cc
    LIBS fuzz_support sapsim_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/sapsim_store
    SECONDS 10)
edi_fuzz_target(fuzz_sapsim_idoc_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sapsim_idoc_text_fuzz.cc
    LIBS fuzz_support sapsim_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/idoc_file ${PROJECT_SOURCE_DIR}/samples/idoc
    SECONDS 15)
