# Registry store: the read-only `.reg` file that stands in for the Windows registry.
set(EDI_REGISTRY_FILE "/etc/ediconnect/registry.reg" CACHE STRING
    "Path of the registry store file (the environment variable EDI_REGISTRY_FILE moves it)")

add_library(registry_store STATIC ${CMAKE_CURRENT_LIST_DIR}/registry_store.cc)
target_include_directories(registry_store PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(registry_store PUBLIC platform_files)
target_compile_definitions(registry_store PRIVATE
    EDI_REGISTRY_DEFAULT_PATH="${EDI_REGISTRY_FILE}")

if(BUILD_TESTING)
  edi_test(registry_store_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/registry_store_test.cc
      LIBS registry_store)
endif()
