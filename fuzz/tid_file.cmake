# An existing TID management file of any content under the receiving server's TID steps.
edi_fuzz_target(fuzz_tid_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tid_file_fuzz.cc
    LIBS fuzz_support tid_management
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/tid_file
    SECONDS 30)
