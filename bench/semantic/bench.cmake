add_executable(vantrel-semantic-bench ${CMAKE_CURRENT_LIST_DIR}/semantic_bench.cpp)
target_link_libraries(vantrel-semantic-bench PRIVATE vantrel-bench-support vantrel-core-semantic vantrel-core-archive
  vantrel-core-retention PkgConfig::SQLCIPHER PkgConfig::WEBP PkgConfig::TURBOJPEG)
# The embedding figure uses a model made by the tests' generator, beside the committed test tokenizer.
target_compile_definitions(vantrel-semantic-bench PRIVATE
  VANTREL_TEST_TOKENIZER="${CMAKE_SOURCE_DIR}/core/tests/semantic/data/tokenizer.model"
  VANTREL_MODEL_SCRIPT="${CMAKE_SOURCE_DIR}/core/tests/semantic/semantic_models.py"
  VANTREL_SHIPPED_SEMANTIC_MODEL_DIR="${VANTREL_PROGRAM_DIR}/resources/models/semantic"
  VANTREL_MEANING_PAIRS="${CMAKE_SOURCE_DIR}/bench/semantic-quality/meaning_pairs.tsv")
# The search archive is indexed with the shipped model, as the program indexes it.
add_dependencies(vantrel-semantic-bench vantrel-semantic-model)
