# Outside input of idocbarge and its platform: registry store files, connect strings, IDoc files.
# The seeds are the tests' store files and connect strings, and the sample IDoc files.
edi_fuzz_target(fuzz_registry_store
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_store_fuzz.cc
    LIBS fuzz_support idocbarge_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/registry_store
    SECONDS 10)
edi_fuzz_target(fuzz_classic_connect_string
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/classic_connect_string_fuzz.cc
    LIBS classic_rfc
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/connect_string
    SECONDS 5)
edi_fuzz_target(fuzz_idocbarge_fill_tables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idocbarge_fill_tables_fuzz.cc
    LIBS idocbarge_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/idoc_file ${PROJECT_SOURCE_DIR}/samples/idoc
    SECONDS 15)
