/* A stand-in for a wrong ONNX Runtime library: FAKE_ORT_VERSION set gives an entry point
   reporting that version and offering no API table; unset gives a library without the entry. */
#include <stddef.h>

#include <onnxruntime_c_api.h>

#ifdef FAKE_ORT_VERSION
static const OrtApi* fake_get_api(uint32_t version) NO_EXCEPTION {
  (void)version;
  return NULL;
}

static const char* fake_version_string(void) NO_EXCEPTION { return FAKE_ORT_VERSION; }

static const OrtApiBase fake_base = {fake_get_api, fake_version_string};

ORT_EXPORT const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) NO_EXCEPTION { return &fake_base; }
#else
int fake_onnxruntime_without_entry_point = 1;
#endif
