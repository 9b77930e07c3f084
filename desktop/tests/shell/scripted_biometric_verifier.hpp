#pragma once
// System authentication that answers what the test says and counts the questions. It lives in
// test code only: nothing in the program may install it, as it would unlock without proof.

#include <atomic>
#include <string>
#include <vector>

#include "vantrel/platform/biometric.hpp"

namespace vantrel::shell::testing {

class ScriptedBiometricVerifier final : public platform::BiometricVerifier {
 public:
  platform::BiometricAvailability availability() override {
    ++availability_questions;
    return available;
  }
  platform::BiometricVerification verify(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    return verification;
  }

  platform::BiometricAvailability available = platform::BiometricAvailability::Available;
  platform::BiometricVerification verification = platform::BiometricVerification::Verified;
  std::atomic<int> availability_questions{0};
  std::vector<std::string> prompts;
};

}  // namespace vantrel::shell::testing
