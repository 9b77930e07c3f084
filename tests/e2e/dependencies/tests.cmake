# Proof that the two hard dependencies work on this machine as the archive and the semantic
# search use them.
vantrel_add_test_program(test-dependencies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sqlcipher_test.cpp ${CMAKE_CURRENT_LIST_DIR}/onnxruntime_test.cpp
  LIBS PkgConfig::SQLCIPHER vantrel-core-common vantrel-ort-headers ${CMAKE_DL_LIBS})
