vantrel_core_module(semantic DEPS vantrel-core-common vantrel-core-archive vantrel-core-ocr vantrel-ort-headers ${CMAKE_DL_LIBS} fmt::fmt Threads::Threads)

# The one tokenizer model the program accepts, by its SHA-256. The production value stays all
# zeros, which accepts no package, until a model is shipped with the program; test builds pin
# the tokenizer that the tests put into their packages.
set(VANTREL_SEMANTIC_TOKENIZER_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
    CACHE STRING "SHA-256 (64 lower-case hexadecimal digits) of the shipped semantic tokenizer.model")
set(VANTREL_TEST_SEMANTIC_TOKENIZER_SHA256 "ced068da98cb5d4685e72d33edb4e3195dda8c365e7734ce401a08add69ee879"
    CACHE STRING "SHA-256 of core/tests/semantic/data/tokenizer.model, pinned in test builds")
if(VANTREL_TEST_BUILD)
  set(pinned_tokenizer ${VANTREL_TEST_SEMANTIC_TOKENIZER_SHA256})
else()
  set(pinned_tokenizer ${VANTREL_SEMANTIC_TOKENIZER_SHA256})
endif()
string(LENGTH "${pinned_tokenizer}" pinned_length)
if(NOT pinned_tokenizer MATCHES "^[0-9a-f]+$" OR NOT pinned_length EQUAL 64)
  message(FATAL_ERROR "the pinned tokenizer digest must be 64 lower-case hexadecimal digits: ${pinned_tokenizer}")
endif()

# The system folder's candidate for the ONNX Runtime library.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ort_system_library /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libonnxruntime.so.1)
else()
  set(ort_system_library /usr/lib/libonnxruntime.so.1)
endif()

target_compile_definitions(vantrel-core-semantic PRIVATE
  VANTREL_PINNED_TOKENIZER_SHA256="${pinned_tokenizer}"
  VANTREL_ORT_SYSTEM_LIBRARY="${ort_system_library}")
