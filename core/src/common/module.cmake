vantrel_core_module(common DEPS OpenSSL::Crypto fmt::fmt nlohmann_json::nlohmann_json PkgConfig::RE2 PkgConfig::CURL Threads::Threads)
