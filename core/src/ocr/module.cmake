vantrel_core_module(ocr DEPS vantrel-core-common)
