add_executable(bench-semantic-tokenizer ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(bench-semantic-tokenizer PRIVATE vantrel-core-semantic)
target_compile_definitions(bench-semantic-tokenizer PRIVATE
  VANTREL_TEST_TOKENIZER="${CMAKE_SOURCE_DIR}/core/tests/semantic/data/tokenizer.model")
