vantrel_platform_module(http DEPS vantrel-core-common PkgConfig::CURL)
if(VANTREL_TEST_BUILD)
  # Lets tests trust their own CA and serve any host name from 127.0.0.1.
  target_compile_definitions(vantrel-platform-http PRIVATE VANTREL_TEST_TRANSPORT_HOOKS=1)
endif()
