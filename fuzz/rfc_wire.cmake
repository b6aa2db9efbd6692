edi_fuzz_target(rfc_wire_frame_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rfc_wire/frame_decoder_fuzz.cc
    LIBS rfc_wire
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/rfc_wire/corpus
    SECONDS 15)
