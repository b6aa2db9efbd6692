# Injectable clock, and the exclusive lock file with take-over of a dead holder's file.
add_library(win_clock STATIC ${CMAKE_CURRENT_LIST_DIR}/clock.cc)
target_include_directories(win_clock PUBLIC ${PROJECT_SOURCE_DIR})

add_library(lock_file STATIC ${CMAKE_CURRENT_LIST_DIR}/lock_file.cc)
target_include_directories(lock_file PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lock_file PUBLIC platform_files)

if(BUILD_TESTING)
  edi_test(lock_file_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/lock_file_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/clock_test.cc
      LIBS lock_file win_clock)
endif()
