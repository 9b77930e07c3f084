add_executable(vantrel-semantic-bench ${CMAKE_CURRENT_LIST_DIR}/semantic_bench.cpp)
target_link_libraries(vantrel-semantic-bench PRIVATE vantrel-bench-support vantrel-core-semantic vantrel-core-archive
  vantrel-core-retention PkgConfig::SQLCIPHER PkgConfig::WEBP PkgConfig::TURBOJPEG)
# The benchmark generates its model with the tests' generator, beside the committed test tokenizer.
target_compile_definitions(vantrel-semantic-bench PRIVATE
  VANTREL_TEST_TOKENIZER="${CMAKE_SOURCE_DIR}/core/tests/semantic/data/tokenizer.model"
  VANTREL_MODEL_SCRIPT="${CMAKE_SOURCE_DIR}/core/tests/semantic/semantic_models.py")
