vantrel_core_module(semantic DEPS vantrel-core-common vantrel-core-archive vantrel-core-ocr vantrel-ort-headers ${CMAKE_DL_LIBS} fmt::fmt Threads::Threads)

# The one tokenizer model the program accepts, by its SHA-256. The production value is the
# tokenizer of the shipped model below (a test keeps them equal); test builds pin the tokenizer
# that the tests put into their packages.
set(VANTREL_SEMANTIC_TOKENIZER_SHA256 "e5715e24d19fbe0c85c684650a2a5008ab6bd69d5cf3bd832b99250edbe23bac"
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

# The shipped model package, generated from Debian's WordNet data (minutes, so only when the
# generator changes) and copied next to the program as an installation lays it out.
set(VANTREL_SEMANTIC_MODEL_DIR ${CMAKE_BINARY_DIR}/generated/semantic-model)
set(semantic_model_generator ${CMAKE_SOURCE_DIR}/scripts/gen/semantic_model.py)
set(semantic_package_files tokenizer.model VantrelSemanticEmbedder.onnx manifest.json)
set(semantic_generated "")
set(semantic_installed "")
foreach(file ${semantic_package_files})
  list(APPEND semantic_generated ${VANTREL_SEMANTIC_MODEL_DIR}/${file})
  list(APPEND semantic_installed ${VANTREL_PROGRAM_DIR}/resources/models/semantic/${file})
endforeach()
add_custom_command(OUTPUT ${semantic_generated}
  COMMAND /usr/bin/python3 ${semantic_model_generator} ${VANTREL_SEMANTIC_MODEL_DIR}
  DEPENDS ${semantic_model_generator} /usr/share/wordnet/data.noun /usr/share/wordnet/data.verb
          /usr/share/wordnet/data.adj /usr/share/wordnet/data.adv
  COMMENT "Generating the semantic model package" VERBATIM)
add_custom_command(OUTPUT ${semantic_installed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_PROGRAM_DIR}/resources/models/semantic
  COMMAND ${CMAKE_COMMAND} -E copy ${semantic_generated} ${VANTREL_PROGRAM_DIR}/resources/models/semantic/
  DEPENDS ${semantic_generated} VERBATIM)
add_custom_target(vantrel-semantic-model ALL DEPENDS ${semantic_installed})
