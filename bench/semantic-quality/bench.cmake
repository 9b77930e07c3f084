add_executable(vantrel-semantic-quality ${CMAKE_CURRENT_LIST_DIR}/semantic_quality_bench.cpp)
target_link_libraries(vantrel-semantic-quality PRIVATE vantrel-bench-support vantrel-core-semantic vantrel-core-archive)
# The shipped package the build places next to the programs, and the evaluation set.
add_dependencies(vantrel-semantic-quality vantrel-semantic-model)
target_compile_definitions(vantrel-semantic-quality PRIVATE
  VANTREL_SHIPPED_SEMANTIC_MODEL_DIR="${VANTREL_PROGRAM_DIR}/resources/models/semantic"
  VANTREL_MEANING_PAIRS="${CMAKE_CURRENT_LIST_DIR}/meaning_pairs.tsv"
  VANTREL_UNRELATED_QUERIES="${CMAKE_CURRENT_LIST_DIR}/unrelated_queries.txt")
