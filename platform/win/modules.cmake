# Loading shared objects by path, starting programs without a shell, type-library registration.
add_library(win_modules STATIC
    ${CMAKE_CURRENT_LIST_DIR}/module_loader.cc
    ${CMAKE_CURRENT_LIST_DIR}/process_start.cc
    ${CMAKE_CURRENT_LIST_DIR}/type_library.cc)
target_include_directories(win_modules PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(win_modules PUBLIC platform_files ${CMAKE_DL_LIBS} Threads::Threads)

if(BUILD_TESTING)
  # Test fixtures: a program that records how it was started (also used by the programs that
  # start servers in their tests), the same program staying on for two minutes as a server that
  # keeps running, and a module with one exported symbol.
  add_executable(win_args_recorder ${CMAKE_CURRENT_LIST_DIR}/tests/fixtures/args_recorder.cc)
  add_executable(win_args_recorder_lingering
      ${CMAKE_CURRENT_LIST_DIR}/tests/fixtures/args_recorder.cc)
  target_compile_definitions(win_args_recorder_lingering PRIVATE LINGER_SECONDS=120)
  add_library(win_symbol_module MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/fixtures/symbol_module.cc)

  edi_test(win_modules_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/module_loader_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/process_start_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/type_library_test.cc
      LIBS win_modules)
  add_dependencies(win_modules_test win_args_recorder win_symbol_module)
  target_compile_definitions(win_modules_test PRIVATE
      ARGS_RECORDER="$<TARGET_FILE:win_args_recorder>"
      SYMBOL_MODULE="$<TARGET_FILE:win_symbol_module>")
endif()
