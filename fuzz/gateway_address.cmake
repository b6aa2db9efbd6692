# Gateway services, system numbers and message server names as the RFC fronts turn them into
# ports.
edi_fuzz_target(fuzz_gateway_address
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_address_fuzz.cc
    LIBS fuzz_support rfc_wire
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/gateway_address
    SECONDS 5)
