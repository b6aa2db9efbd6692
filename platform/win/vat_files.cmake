# Temporary files and text-mode files.
add_library(win_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/temp_file.cc
    ${CMAKE_CURRENT_LIST_DIR}/text_file.cc)
target_include_directories(win_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(win_files PUBLIC platform_files)

if(BUILD_TESTING)
  edi_test(win_files_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/temp_file_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/text_file_test.cc
      LIBS win_files)
endif()
