# The one tokenizer model the program accepts, by its SHA-256 (set before the module, whose
# tests read it). The production value is the tokenizer of the shipped model generated below (a
# test keeps them equal), so it lives here and not in the cache, where an older folder's value
# would outlive a new model; test builds pin the tokenizer that the tests put into their packages.
set(VANTREL_SEMANTIC_TOKENIZER_SHA256 "de43770eba76a5231d4640b57c45ea80c6513bca44c893c213a2be42843ab25d")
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

vantrel_core_module(semantic DEPS vantrel-core-common vantrel-core-archive vantrel-core-ocr vantrel-ort-headers ${CMAKE_DL_LIBS} fmt::fmt Threads::Threads)

# The system folder's candidate for the ONNX Runtime library.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ort_system_library /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libonnxruntime.so.1)
else()
  set(ort_system_library /usr/lib/libonnxruntime.so.1)
endif()

target_compile_definitions(vantrel-core-semantic PRIVATE
  VANTREL_PINNED_TOKENIZER_SHA256="${pinned_tokenizer}"
  VANTREL_ORT_SYSTEM_LIBRARY="${ort_system_library}")

# The shipped model package, generated from Debian's lexical data (minutes, so only when the
# generator or its sources change; once per build folder) and copied next to the program as an
# installation lays it out.
set(VANTREL_SEMANTIC_MODEL_DIR ${CMAKE_BINARY_DIR}/generated/semantic-model)
set(semantic_model_generator ${CMAKE_SOURCE_DIR}/scripts/gen/semantic_model.py)
set(semantic_package_files tokenizer.model VantrelSemanticEmbedder.onnx manifest.json)
set(semantic_generated "")
set(semantic_installed "")
foreach(file ${semantic_package_files})
  list(APPEND semantic_generated ${VANTREL_SEMANTIC_MODEL_DIR}/${file})
  list(APPEND semantic_installed ${VANTREL_PROGRAM_DIR}/resources/models/semantic/${file})
endforeach()
set(semantic_model_sources /usr/share/dict/scowl/special-hacker.50)
foreach(dictionary foldoc jargon vera gcide)
  list(APPEND semantic_model_sources /usr/share/dictd/${dictionary}.index /usr/share/dictd/${dictionary}.dict.dz)
endforeach()
foreach(part noun verb adj adv)
  list(APPEND semantic_model_sources /usr/share/wordnet/data.${part} /usr/share/wordnet/${part}.exc)
endforeach()
foreach(level 10 20 35 40 50)
  list(APPEND semantic_model_sources /usr/share/dict/scowl/english-words.${level} /usr/share/dict/scowl/american-words.${level})
endforeach()
add_custom_command(OUTPUT ${semantic_generated}
  COMMAND /usr/bin/python3 ${semantic_model_generator} ${VANTREL_SEMANTIC_MODEL_DIR}
  DEPENDS ${semantic_model_generator} ${semantic_model_sources}
  COMMENT "Generating the semantic model package" VERBATIM)
add_custom_command(OUTPUT ${semantic_installed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_PROGRAM_DIR}/resources/models/semantic
  COMMAND ${CMAKE_COMMAND} -E copy ${semantic_generated} ${VANTREL_PROGRAM_DIR}/resources/models/semantic/
  DEPENDS ${semantic_generated} VERBATIM)
add_custom_target(vantrel-semantic-model ALL DEPENDS ${semantic_installed})
