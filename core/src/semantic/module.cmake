vantrel_core_module(semantic DEPS vantrel-core-common vantrel-core-archive vantrel-core-ocr vantrel-ort-headers ${CMAKE_DL_LIBS} fmt::fmt Threads::Threads)

# The system folder's candidate for the ONNX Runtime library.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ort_system_library /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libonnxruntime.so.1)
else()
  set(ort_system_library /usr/lib/libonnxruntime.so.1)
endif()

target_compile_definitions(vantrel-core-semantic PRIVATE VANTREL_ORT_SYSTEM_LIBRARY="${ort_system_library}")
if(VANTREL_TEST_BUILD)
  # Lets unit tests pin the test tokenizer of their own packages in place of the shipped one.
  target_compile_definitions(vantrel-core-semantic PRIVATE VANTREL_TEST_TOKENIZER_PIN_HOOK=1)
endif()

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
set(semantic_model_sources /usr/share/dict/scowl/special-hacker.50 /usr/share/aiksaurus/words.dat)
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

# The one tokenizer every build accepts is the one it ships: its digest is taken from the
# generated file, so the pin and the model cannot drift apart.
set(semantic_pin_dir ${CMAKE_BINARY_DIR}/generated/semantic-pin)
add_custom_command(OUTPUT ${semantic_pin_dir}/shipped_tokenizer.hpp
  COMMAND ${CMAKE_COMMAND} -DTOKENIZER=${VANTREL_SEMANTIC_MODEL_DIR}/tokenizer.model
          -DHEADER=${semantic_pin_dir}/shipped_tokenizer.hpp -P ${CMAKE_SOURCE_DIR}/cmake/tools/pin_tokenizer.cmake
  DEPENDS ${VANTREL_SEMANTIC_MODEL_DIR}/tokenizer.model ${CMAKE_SOURCE_DIR}/cmake/tools/pin_tokenizer.cmake
  COMMENT "Pinning the shipped tokenizer's digest" VERBATIM)
target_sources(vantrel-core-semantic PRIVATE ${semantic_pin_dir}/shipped_tokenizer.hpp)
target_include_directories(vantrel-core-semantic PRIVATE ${semantic_pin_dir})
