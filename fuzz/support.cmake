# What the fuzz targets share (fuzz_support.h); EDI_SOURCE_DIR lets a target read the sample
# files of the source tree.
if(EDI_FUZZ)
  add_library(fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cc)
  target_include_directories(fuzz_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(fuzz_support PUBLIC EDI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
