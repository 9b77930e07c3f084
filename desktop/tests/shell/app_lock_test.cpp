/*
 * Drives the app lock's flows and command handlers against a scripted secret store, a scripted or
 * default biometric verifier and a clock that the tests move by hand. Most tests call start(),
 * which puts an optional record in the store before creating the state, then run a flow and
 * compare three things: its answer, the state's engaged flag and the record read back through
 * stored(). The store and clock belong to the fixture and are shared with the state, so a test can
 * change either one while the state is alive. Derivation is tested without a state, and concurrent
 * checks use a PasscodeVerifier built straight on the store.
 */
#include "vantrel/shell/app_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scripted_biometric_verifier.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using std::chrono::seconds;
using Availability = platform::BiometricAvailability;
using Verification = platform::BiometricVerification;

// Salt 00 01 … 1f; the hashes are Python's hashlib.pbkdf2_hmac("sha256", passcode, salt, n, 32).
const std::string kSaltHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// 600000 is the count that enable_passcode_flow stores, so this value pins derivation at the cost
// real records use.
const std::string kHash1234At600000 = "387e1ba2bab03618fe5345bf8b1eb28fbffe1f910c7f72d555e476c5cb5270e8";
// Also the expected result for a count of 0, which derives as one iteration.
const std::string kHash0000At1 = "601e502a6d8837e5a4248052fb6a4548c386fe4ed02a0340a68f84409d520ca9";
const std::string kHash0000At2 = "a8ac12705568faa84e092d4f57204851f0d1eaff0b405b8725c6c8126e9a70e6";
// Expected both when the store cannot deliver the record and when a record's salt or hash is
// missing or has the wrong form.
const std::string kMalformed = "credential store unavailable or malformed configuration";
const std::string kMaximum = "Maximum passcode attempts reached. Reset required to erase history and start fresh.";

// The dereference holds because kSaltHex is 64 valid hex digits, which give 32 bytes.
std::vector<std::uint8_t> salt_bytes() { return *from_hex(kSaltHex); }

// A passcode record for "0000" that checks in one iteration, so tables of attempts run fast.
AppLockConfigurationV2 passcode_record(std::uint32_t failed = 0, std::optional<std::int64_t> lockout = std::nullopt) {
  // The salt, the count and the hash belong together: changing one without the others makes "0000"
  // a wrong passcode.
  AppLockConfigurationV2 record;
  record.method = AppLockMethod::Passcode;
  record.iterations = 1;
  record.salt_hex = kSaltHex;
  record.hash_hex = kHash0000At1;
  record.failed_attempt_count = failed;
  record.lockout_until_unix = lockout;
  return record;
}

// Salt and hash stay unset, which is enough for the biometric method because no passcode is
// checked for it.
AppLockConfigurationV2 method_record(AppLockMethod method) {
  AppLockConfigurationV2 record;
  record.method = method;
  return record;
}

// Shared ground for the tests that need a store. Each test gets its own fixture object, so
// counters, lockouts and clock time never carry over from one test to another.
class AppLock : public ::testing::Test {
 protected:
  // Members are constructed before SetUp runs, so home_ already has its path here, and no state
  // exists yet.
  void SetUp() override { testing::use_home(home_.path()); }

  // A state over the scripted store holding `record` (none: no entry), on the manual clock.
  std::shared_ptr<DesktopAppState> start(std::optional<AppLockConfigurationV2> record = std::nullopt,
                                         std::shared_ptr<platform::BiometricVerifier> verifier = nullptr) {
    // The entry has to be there before create(), because a state that finds an enabled lock starts
    // engaged. Without a record the store is left as it is, so an entry from an earlier start() in
    // the same test stays; tests that need none swap in a new store first.
    if (record) secrets_->put_text(kAppLockService, kAppLockAccount, serialize_app_lock_configuration(*record));
    ShellServices services = testing::services_with(secrets_, &clock_);
    // With no verifier given, the one from services_with() stays in place;
    // ThisMachinesSystemAuthenticationRefusesBiometricUnlockAndEnabling depends on that.
    if (verifier) services.biometric_verifier = std::move(verifier);
    // The root folder is the same for every call within a test, so a later state finds what an
    // earlier one left there unless the test removes the folder.
    return DesktopAppState::create(home_.path() / "root", std::move(services));
  }
  // Reads the store's own text instead of asking the state, so it shows what was really written.
  // An entry must exist and parse; call it only where one is expected.
  AppLockConfigurationV2 stored() const {
    return parse_app_lock_configuration(*secrets_->text(kAppLockService, kAppLockAccount)).value();
  }
  // Whole seconds, the unit of lockout_until_unix.
  std::int64_t now() { return clock_.unix_seconds_whole(); }

  // Declared first and so destroyed last, after the store and the clock.
  vantrel::testing::TempFolder home_{"vantrel-applock"};
  // Tests may point this at a new store; start() and stored() then both use the new one.
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  // Handed to the services by address. States are locals of the test bodies, so they are gone
  // before the fixture and its clock are destroyed.
  ManualClock clock_;
};

// Needs no store or state, so it is a plain TEST outside the fixture.
TEST(PasscodeHash, MatchesPythonsPbkdf2AndZeroIterationsDeriveAsOne) {
  const auto hash = derive_passcode_hash("1234", salt_bytes(), 600000);
  ASSERT_TRUE(hash);
  EXPECT_EQ(to_hex(hash->span()), kHash1234At600000);
  EXPECT_EQ(to_hex(derive_passcode_hash("0000", salt_bytes(), 0)->span()), kHash0000At1);
  EXPECT_EQ(to_hex(derive_passcode_hash("0000", salt_bytes(), 1)->span()), kHash0000At1);
}

TEST_F(AppLock, ChecksDeriveWithTheStoredIterationCount) {
  // The first pair stores 0 iterations with the one-iteration hash, and the second stores 2 with
  // its own hash. A check that ignored the stored count would fail at least one of them.
  for (const auto& [iterations, hash] : {std::pair{0u, kHash0000At1}, std::pair{2u, kHash0000At2}}) {
    AppLockConfigurationV2 record = passcode_record();
    record.iterations = iterations;
    record.hash_hex = hash;
    // The second pass overwrites the first pass's entry in the same store.
    const auto state = start(record);
    EXPECT_TRUE(verify_passcode_attempt(*state, "0000")->unlocked) << iterations;
  }
}

// Sets the same passcode twice with a disable in between, so any difference between the two
// records comes from the salt.
TEST_F(AppLock, SettingAPasscodeStoresAFreshSaltAndAHashThatChecks) {
  const auto state = start();
  ASSERT_TRUE(enable_passcode_flow(*state, "4821"));
  const AppLockConfigurationV2 first = stored();
  EXPECT_EQ(first.method, AppLockMethod::Passcode);
  EXPECT_EQ(first.iterations, 600000u);
  // 64 hex digits are 32 salt bytes.
  EXPECT_EQ(first.salt_hex->size(), 64u);
  const auto salt = from_hex(*first.salt_hex);
  // Derives again from the stored salt, which proves that the stored salt and hash belong
  // together.
  EXPECT_EQ(to_hex(derive_passcode_hash("4821", *salt, 600000)->span()), *first.hash_hex);
  EXPECT_FALSE(state->app_lock_engaged.get()) << "enabling does not engage";

  ASSERT_TRUE(disable_app_lock_flow(*state, "4821"));
  // Disabling writes a default record and does not remove the entry; stored() could not read a
  // missing one.
  EXPECT_EQ(stored(), AppLockConfigurationV2{});
  ASSERT_TRUE(enable_passcode_flow(*state, "4821"));
  // With the passcode and the count unchanged, a reused salt would give the same hash again.
  EXPECT_NE(stored().salt_hex, first.salt_hex);
  EXPECT_NE(stored().hash_hex, first.hash_hex);
}

TEST_F(AppLock, MalformedPasscodesAreRefusedBeforeAnythingCounts) {
  const auto state = start(passcode_record());
  // The escaped string is four bytes long with no ASCII digit among them, so a check on length
  // alone would accept it. The strings with a space show that input is not trimmed here.
  for (const std::string passcode : {"123", "12345", "12a4", " 123", "123 ", "\xd9\xa1\xd9\xa2", ""}) {
    EXPECT_EQ(verify_passcode_attempt(*state, passcode).error(), "passcode must be exactly 4 ASCII digits") << passcode;
  }
  EXPECT_EQ(stored().failed_attempt_count, 0u);
  // The store is replaced before start() runs, so the new state has no app-lock entry.
  const auto fresh = [&] {
    secrets_ = std::make_shared<testing::ScriptedSecretStore>();
    return start();
  }();
  EXPECT_EQ(enable_passcode_flow(*fresh, "12345").error(), "passcode must be exactly 4 ASCII digits");
  // Neither creating the state nor the refused call wrote an entry.
  EXPECT_FALSE(secrets_->text(kAppLockService, kAppLockAccount));
}

// Up to the third failure there is no wait. From the fourth to the ninth the wait is 30 s doubled
// for each further failure: failure 4 gives 30, failure 6 gives 30 * 2 * 2 = 120, failure 9 gives
// 960. The tenth ends all attempts.
TEST_F(AppLock, TheLockoutScheduleOfTenWrongPasscodes) {
  const auto state = start(passcode_record());
  struct Step {
    // Added to the clock before the attempt, so it counts from the previous step and not from the
    // start.
    std::int64_t wait_secs;
    const char* passcode;
    records::AppLockUnlockResult expected;
    // The stored count after the attempt; it stays the same when the attempt is turned away during
    // a lockout.
    std::uint32_t counter;
    std::optional<std::int64_t> lockout_secs;  // the stored lockout, from the attempt's time
  };
  // A lockout of 0 selects the text without a waiting time.
  const auto wrong = [](std::uint32_t left, std::uint64_t lockout) {
    return records::AppLockUnlockResult{
        false, left, lockout, false,
        lockout ? "Wrong passcode. Try again in " + std::to_string(lockout) + "s." : std::string("Wrong passcode.")};
  };
  const records::AppLockUnlockResult maximum{false, 0, 0, true, kMaximum};
  // The rows run in order on one state, so each depends on those above it. After the 30 s lockout,
  // two attempts 10 s apart are told 20 and then 10, even with the right passcode, and neither is
  // counted. The next row waits exactly the last 10 s and is judged again, so a lockout is over in
  // the second it names. After the tenth failure no lockout is stored, and the right passcode is
  // still refused a day later.
  const Step steps[] = {
      {0, "1111", wrong(9, 0), 1, std::nullopt},
      {0, "1111", wrong(8, 0), 2, std::nullopt},
      {0, "1111", wrong(7, 0), 3, std::nullopt},
      {0, "1111", wrong(6, 30), 4, 30},
      {10, "1111", {false, 0, 20, false, "Too many attempts. Wait 20s before retrying."}, 4, 20},
      {10, "0000", {false, 0, 10, false, "Too many attempts. Wait 10s before retrying."}, 4, 10},
      {10, "1111", wrong(5, 60), 5, 60},
      {60, "1111", wrong(4, 120), 6, 120},
      {120, "1111", wrong(3, 240), 7, 240},
      {240, "1111", wrong(2, 480), 8, 480},
      {480, "1111", wrong(1, 960), 9, 960},
      {960, "1111", maximum, 10, std::nullopt},
      {0, "0000", maximum, 10, std::nullopt},
      {86400, "0000", maximum, 10, std::nullopt},
  };
  for (const Step& step : steps) {
    clock_.advance(seconds(step.wait_secs));
    const auto result = verify_passcode_attempt(*state, step.passcode);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, step.expected) << step.counter;
    const AppLockConfigurationV2 record = stored();
    EXPECT_EQ(record.failed_attempt_count, step.counter);
    // The manual clock has not moved since the attempt, so now() is the attempt's own time.
    EXPECT_EQ(record.lockout_until_unix,
              step.lockout_secs ? std::optional<std::int64_t>(now() + *step.lockout_secs) : std::nullopt);
  }
  // Disabling goes through the same limit, so knowing the passcode does not get round it.
  EXPECT_EQ(disable_app_lock_flow(*state, "0000").error(), kMaximum);
  EXPECT_EQ(stored().method, AppLockMethod::Passcode) << "still enabled";
}

TEST_F(AppLock, ACorrectPasscodeClearsTheCounterAndTheLockAfterALockout) {
  // The lockout ended one second ago, so the attempt is judged, but six failures are still on
  // record.
  const auto state = start(passcode_record(6, now() - 1));
  ASSERT_TRUE(state->app_lock_engaged.get());
  EXPECT_EQ(*verify_passcode_attempt(*state, "0000"), (records::AppLockUnlockResult{true, 10, 0, false, std::nullopt}));
  // Comparing the whole record shows that the counter and the lockout were reset while salt, hash
  // and iterations were kept.
  EXPECT_EQ(stored(), passcode_record());
  EXPECT_FALSE(state->app_lock_engaged.get());
}

// Damage to the record must not use up the user's attempts, so it comes back as an error and not
// as a wrong passcode.
TEST_F(AppLock, CorruptSaltsAndHashesAreNeverWrongPasscodes) {
  struct Case {
    const char* name;
    std::optional<std::string> salt;
    std::optional<std::string> hash;
  };
  // Each row spoils one field and leaves the other valid. Dropping two digits gives well-formed
  // hex of 31 bytes, while dropping one gives an odd length that is not whole bytes.
  const Case cases[] = {
      {"62-character salt", kSaltHex.substr(2), kHash0000At1},
      {"non-hex salt", "g" + kSaltHex.substr(1), kHash0000At1},
      {"31-byte hash", kSaltHex, kHash0000At1.substr(2)},
      {"odd hash", kSaltHex, kHash0000At1.substr(1)},
      {"no salt", std::nullopt, kHash0000At1},
      {"no hash", kSaltHex, std::nullopt},
  };
  for (const Case& c : cases) {
    AppLockConfigurationV2 record = passcode_record(2);
    record.salt_hex = c.salt;
    record.hash_hex = c.hash;
    const auto state = start(record);
    // The right and the wrong passcode must get the same error, since neither can be compared with
    // a damaged record.
    for (const char* passcode : {"0000", "1111"}) {
      EXPECT_EQ(verify_passcode_attempt(*state, passcode).error(), kMalformed) << c.name;
    }
    EXPECT_EQ(stored(), record) << c.name << ": the counter is unchanged";
    EXPECT_TRUE(state->app_lock_engaged.get());
  }
}

// Each read of the wall clock is an hour later, so no lockout is still running when the next
// attempt is judged and every wrong passcode counts.
class HourlyClock final : public Clock {
 public:
  // fetch_add returns the value before the addition, so the hour is added again to return the new
  // time. The first read gives 1,750,003,600 s, and two threads reading at once still get times an
  // hour apart. An hour is longer than the longest lockout, 960 s.
  std::int64_t wall_unix_ns() override { return wall_.fetch_add(3'600'000'000'000) + 3'600'000'000'000; }
  // Everything but the wall clock is passed to a manual clock.
  std::int64_t monotonic_ns() override { return base_.monotonic_ns(); }
  void sleep_for(std::chrono::nanoseconds duration) override { base_.sleep_for(duration); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::nanoseconds timeout,
                const std::function<bool()>& done) override {
    return base_.wait_for(lock, cv, timeout, done);
  }

 private:
  ManualClock base_;
  // Atomic because the threads in WrongPasscodesSentAtOnceEachCount may read the time together.
  std::atomic<std::int64_t> wall_{1'750'000'000'000'000'000};
};

// A check reads the counter, derives a hash and writes the counter back. If two checks overlapped,
// both could read the same count and one failure would be lost.
TEST_F(AppLock, WrongPasscodesSentAtOnceEachCount) {
  AppLockConfigurationV2 record = passcode_record();
  record.iterations = 20000;  // long enough that unserialised checks would overlap
  // No state is created; the verifier reads this entry straight from the store. The hash no longer
  // fits 20000 iterations, which does no harm as every passcode sent is wrong.
  secrets_->put_text(kAppLockService, kAppLockAccount, serialize_app_lock_configuration(record));
  HourlyClock clock;
  PasscodeVerifier verifier(*secrets_, clock);

  // Fewer than the ten failures that end all attempts, so each thread can still get a
  // WrongPasscode outcome.
  constexpr int kThreads = 8;
  // Holds the threads until all have started, so that their checks compete.
  std::barrier start_together(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Captures locals by reference, which is valid because the threads are joined before those
    // locals go out of scope.
    threads.emplace_back([&] {
      start_together.arrive_and_wait();
      const auto outcome = verifier.check_passcode("1111");
      // An error or a lockout answer is not counted, so the total below also proves that no thread
      // got one.
      if (outcome && outcome->kind == PasscodeCheckOutcome::Kind::WrongPasscode) ++wrong;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), kThreads);
  // A lost update would leave this below 8 even if all threads were told the passcode was wrong.
  EXPECT_EQ(stored().failed_attempt_count, static_cast<std::uint32_t>(kThreads));
}

TEST_F(AppLock, AStoreThatCannotWriteKeepsTheCounterAndTheLock) {
  const auto state = start(passcode_record(2));
  // Set after start(), so the state is created normally and the record can still be read.
  secrets_->fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::Io, "disk full"});
  const std::string refused = "credential store error: secret store I/O error: disk full";
  EXPECT_EQ(verify_passcode_attempt(*state, "1111").error(), refused);
  // The right passcode is refused too: the failure count of 2 has to be cleared in the store
  // before the lock opens.
  EXPECT_EQ(verify_passcode_attempt(*state, "0000").error(), refused);
  EXPECT_EQ(stored(), passcode_record(2));
  EXPECT_TRUE(state->app_lock_engaged.get()) << "the counter reset could not be written";

  int refreshes = 0;
  EXPECT_FALSE(handle_verify_app_lock_passcode(*state, "0000", [&] { ++refreshes; }));
  EXPECT_EQ(refreshes, 0) << "no refresh after an error";
}

// Runs each flow once per row and compares the text it answers. Each row sets the record, whether
// it can be read, whether the lock is engaged and what the verifier says.
TEST_F(AppLock, TheFlowsAnswerTheirTexts) {
  using Action = std::function<std::string(DesktopAppState&)>;
  const auto text_of = [](const Result<void, std::string>& r) { return r ? std::string("ok") : r.error(); };
  // This handler returns a plain result and not a Result, so it is turned into text here. A
  // refusal without a text becomes "?", which no row expects.
  const Action unlock = [](DesktopAppState& s) {
    const auto r = handle_unlock_with_biometrics(s);
    return r.unlocked ? std::string("unlocked") : r.error.value_or("?");
  };
  const Action enable_biometric = [&](DesktopAppState& s) { return text_of(handle_enable_app_lock_biometric(s, {})); };
  const Action enable_passcode = [&](DesktopAppState& s) { return text_of(enable_passcode_flow(s, "2468")); };
  // The returned action runs after this call has ended, so it keeps its own copy of the passcode.
  // text_of is held by reference, as it lives as long as the test body.
  const auto disable = [&](std::optional<std::string> passcode) {
    return Action([&text_of, passcode](DesktopAppState& s) { return text_of(disable_app_lock_flow(s, passcode)); });
  };
  struct Case {
    const char* name;
    std::optional<AppLockConfigurationV2> record;  // none: no entry
    bool unreadable = false;
    bool engaged = false;  // locked first (with a record that enables it)
    Availability available = Availability::Available;
    Verification verification = Verification::Verified;
    Action action;
    std::string expected;
    // Left unset where the store may have no entry to read, such as a row that starts without a
    // record and is refused.
    std::optional<AppLockMethod> stored_method = std::nullopt;  // checked when set
  };
  const auto biometric = method_record(AppLockMethod::Biometric);
  const auto passcode = passcode_record();
  // The disable rows with an engaged lock show that disabling, unlike enabling, works while
  // locked.
  const Case cases[] = {
      {"unlock: verified", biometric, false, true, Availability::Available, Verification::Verified, unlock, "unlocked"},
      {"unlock: cancelled", biometric, false, true, Availability::Available, Verification::Cancelled, unlock,
       "Authentication cancelled."},
      {"unlock: unavailable", biometric, false, true, Availability::Available, Verification::Unavailable, unlock,
       "System authentication is unavailable."},
      {"unlock: failed", biometric, false, true, Availability::Available, Verification::Failed, unlock,
       "Authentication failed. Try again."},
      {"unlock: not configured", biometric, false, true, Availability::NotConfigured, Verification::Verified, unlock,
       "Windows Hello / system authentication is unavailable."},
      {"unlock: passcode method", passcode, false, true, Availability::Available, Verification::Verified, unlock,
       "Enter your 4-digit passcode to unlock Vantrel."},
      {"unlock: unreadable", std::nullopt, true, false, Availability::Available, Verification::Verified, unlock,
       "App Lock configuration unavailable: " + kMalformed},
      {"enable biometric: engaged", biometric, false, true, Availability::Available, Verification::Verified,
       enable_biometric, "Unlock Vantrel before changing App Lock settings."},
      {"enable biometric: unreadable", std::nullopt, true, false, Availability::Available, Verification::Verified,
       enable_biometric, "App Lock configuration is unavailable; unlock or reset first."},
      {"enable biometric: passcode set", passcode, false, false, Availability::Available, Verification::Verified,
       enable_biometric, "Disable your existing App Lock before configuring a new lock method."},
      {"enable biometric: not set up", std::nullopt, false, false, Availability::NotConfigured,
       Verification::Verified, enable_biometric, "System authentication is not set up on this computer."},
      {"enable biometric: cancelled", std::nullopt, false, false, Availability::Available, Verification::Cancelled,
       enable_biometric, "Authentication was cancelled."},
      {"enable biometric: failed", std::nullopt, false, false, Availability::Available, Verification::Failed,
       enable_biometric, "System authentication failed."},
      {"enable biometric: unavailable", std::nullopt, false, false, Availability::Available,
       Verification::Unavailable, enable_biometric, "System authentication failed."},
      {"enable biometric: verified", std::nullopt, false, false, Availability::Available, Verification::Verified,
       enable_biometric, "ok", AppLockMethod::Biometric},
      {"enable passcode: engaged", passcode, false, true, Availability::Available, Verification::Verified,
       enable_passcode, "Unlock Vantrel before changing App Lock settings."},
      {"enable passcode: biometric set", biometric, false, false, Availability::Available, Verification::Verified,
       enable_passcode, "Disable your existing App Lock before configuring a new lock method."},
      {"enable passcode: unreadable", std::nullopt, true, false, Availability::Available, Verification::Verified,
       enable_passcode, "App Lock configuration is unavailable; unlock or reset first."},
      {"enable passcode", std::nullopt, false, false, Availability::Available, Verification::Verified,
       enable_passcode, "ok", AppLockMethod::Passcode},
      {"disable biometric: cancelled", biometric, false, true, Availability::Available, Verification::Cancelled,
       disable(std::nullopt), "Authentication was cancelled.", AppLockMethod::Biometric},
      {"disable biometric: failed", biometric, false, true, Availability::Available, Verification::Failed,
       disable(std::nullopt), "System authentication failed.", AppLockMethod::Biometric},
      {"disable biometric: verified", biometric, false, true, Availability::Available, Verification::Verified,
       disable(std::nullopt), "ok", AppLockMethod::Disabled},
      {"disable passcode: none", passcode, false, true, Availability::Available, Verification::Verified,
       disable(std::nullopt), "Enter your current 4-digit passcode to disable App Lock.", AppLockMethod::Passcode},
      {"disable passcode: blanks", passcode, false, true, Availability::Available, Verification::Verified,
       disable(" \t "), "Enter your current 4-digit passcode to disable App Lock.", AppLockMethod::Passcode},
      {"disable passcode: five digits", passcode, false, true, Availability::Available, Verification::Verified,
       disable("12345"), "passcode must be exactly 4 ASCII digits", AppLockMethod::Passcode},
      {"disable passcode: wrong", passcode, false, true, Availability::Available, Verification::Verified,
       disable("1111"), "Wrong passcode.", AppLockMethod::Passcode},
      {"disable passcode: right", passcode, false, true, Availability::Available, Verification::Verified,
       disable("0000"), "ok", AppLockMethod::Disabled},
      {"disable when disabled", std::nullopt, false, false, Availability::Available, Verification::Verified,
       disable(std::nullopt), "ok"},
      {"disable: unreadable", std::nullopt, true, false, Availability::Available, Verification::Verified,
       disable("0000"), kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder and store are both renewed, so no row sees a key, archive or record from the row
    // before.
    fs::remove_all(home_.path() / "root");
    secrets_ = std::make_shared<testing::ScriptedSecretStore>();
    auto verifier = std::make_shared<testing::ScriptedBiometricVerifier>();
    verifier->available = c.available;
    verifier->verification = c.verification;
    // Scripted before start(), so that the state already meets the unreadable entry when it is
    // created.
    if (c.unreadable) secrets_->script_read(kAppLockService, kAppLockAccount, platform::SecretLookup::Kind::InvalidData);
    const auto state = start(c.record, verifier);
    // Set in both directions: a state with an enabled or unreadable record starts engaged, and
    // some rows need it open.
    state->app_lock_engaged.set(c.engaged);
    EXPECT_EQ(c.action(*state), c.expected);
    if (c.stored_method) {
      EXPECT_EQ(stored().method, *c.stored_method);
    }
    // Success must also leave the lock open and no configuration error showing.
    if (c.expected == "ok" || c.expected == "unlocked") {
      EXPECT_FALSE(state->app_lock_engaged.get());
      EXPECT_FALSE(state->app_lock_configuration_error.get());
    }
  }
}

TEST_F(AppLock, DisablingWithAWrongPasscodeCountsAndBlanksCountNothing) {
  const auto state = start(passcode_record());
  EXPECT_FALSE(disable_app_lock_flow(*state, "  "));
  EXPECT_EQ(stored().failed_attempt_count, 0u);
  // Failures 1 to 3 bring no wait; the next one is the fourth and starts the 30 s lockout, just as
  // it does when unlocking.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(disable_app_lock_flow(*state, "1111"));
  EXPECT_EQ(disable_app_lock_flow(*state, "1111").error(), "Wrong passcode. Try again in 30s.");
  EXPECT_EQ(stored().failed_attempt_count, 4u);
  // The clock has not moved, so the full 30 s remain, and the right passcode does not disable the
  // lock.
  EXPECT_EQ(disable_app_lock_flow(*state, "0000").error(), "Too many attempts. Wait 30s before retrying.");
}

TEST_F(AppLock, ThisMachinesSystemAuthenticationRefusesBiometricUnlockAndEnabling) {
  const auto state = start(method_record(AppLockMethod::Biometric));
  EXPECT_EQ(handle_unlock_with_biometrics(*state),
            (records::BiometricUnlockResult{false, "Windows Hello / system authentication is unavailable."}));
  EXPECT_TRUE(state->app_lock_engaged.get());
  EXPECT_FALSE(system_authentication_available(*state));

  // Enabling needs a state with no lock set, so the biometric record and the old folder are
  // dropped first.
  secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  fs::remove_all(home_.path() / "root");
  const auto fresh = start();
  EXPECT_EQ(handle_enable_app_lock_biometric(*fresh, {}).error(), "System authentication is not set up on this computer.");
}

TEST_F(AppLock, EngagingAndLockingNeedAnEnabledLock) {
  const auto state = start();
  EXPECT_FALSE(engage_app_lock(*state));
  EXPECT_FALSE(state->app_lock_engaged.get());
  int snapshots = 0;
  // Copies the engaged flag at the moment it is called, so the returned snapshot shows whether the
  // lock was engaged before it was built.
  const SnapshotBuilder snapshot = [&] {
    ++snapshots;
    records::RuntimeContractSnapshot s;
    s.app_lock_locked = state->app_lock_engaged.get();
    return s;
  };
  EXPECT_EQ(handle_lock_app_now(*state, snapshot).error(), "Enable App Lock before locking Vantrel");
  // The refusal comes before any snapshot is built.
  EXPECT_EQ(snapshots, 0);

  ASSERT_TRUE(enable_passcode_flow(*state, "2468"));
  // Puts one entry in each cache under that cache's own mutex. The thumbnails lock is held until
  // the end, so both are held while the frames are filled.
  const auto fill_caches = [&] {
    std::lock_guard t(state->media_cache->thumbnails_mutex);
    state->media_cache->thumbnails.insert(1, "a", CachedMedia{});
    std::lock_guard f(state->media_cache->frames_mutex);
    state->media_cache->frames.insert(1, "a", CachedMedia{});
  };
  fill_caches();
  EXPECT_TRUE(engage_app_lock(*state));
  // Engaging empties both caches, so no decoded media stays there behind the lock.
  EXPECT_EQ(state->media_cache->thumbnails.size() + state->media_cache->frames.size(), 0u);
  EXPECT_FALSE(engage_app_lock(*state)) << "already engaged";
  EXPECT_EQ(refuse_while_app_locked(*state).error(), "App Lock is active");

  ASSERT_TRUE(verify_passcode_attempt(*state, "2468")->unlocked);
  EXPECT_TRUE(refuse_while_app_locked(*state));
  // Filled again because the first engage emptied them; otherwise the check after locking would
  // prove nothing.
  fill_caches();
  const auto locked = handle_lock_app_now(*state, snapshot);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->app_lock_locked);
  EXPECT_EQ(state->media_cache->thumbnails.size() + state->media_cache->frames.size(), 0u);
}

TEST_F(AppLock, AnUnreadableRecordCountsAsEnabledAndShowsItsError) {
  const auto state = start();
  // Scripted after start(), so the error below comes from the read in app_lock_enabled and not
  // from creation.
  secrets_->script_read(kAppLockService, kAppLockAccount, platform::SecretLookup::Kind::AccessDenied);
  EXPECT_TRUE(app_lock_enabled(*state));
  EXPECT_EQ(state->app_lock_configuration_error.get(), kMalformed);
  // Because an unreadable record counts as enabled, the lock can still be engaged, though no
  // passcode can then be checked.
  EXPECT_TRUE(engage_app_lock(*state));
  EXPECT_EQ(verify_passcode_attempt(*state, "0000").error(), kMalformed);
}

TEST_F(AppLock, TheAvailabilityAnswerIsKeptForSixtySeconds) {
  auto verifier = std::make_shared<testing::ScriptedBiometricVerifier>();
  const auto state = start(std::nullopt, verifier);
  EXPECT_TRUE(system_authentication_available(*state));
  verifier->available = Availability::Unavailable;
  // 59 s keeps the old answer although the verifier has changed; the one second added later
  // reaches 60, and the verifier is asked again.
  clock_.advance(seconds(59));
  EXPECT_TRUE(system_authentication_available(*state)) << "a second question within 60 s";
  // Counts the questions that reached the verifier, which shows that the second answer came from
  // the kept value.
  EXPECT_EQ(verifier->availability_questions.load(), 1);
  clock_.advance(seconds(1));
  EXPECT_FALSE(system_authentication_available(*state));
  EXPECT_EQ(verifier->availability_questions.load(), 2);
}

// One counter runs through all the commands, so each expected number includes the refreshes before
// it.
TEST_F(AppLock, CommandsRefreshTheTrayOnlyOnSuccess) {
  const auto state = start();
  int refreshes = 0;
  const TrayRefresh refresh = [&] { ++refreshes; };
  EXPECT_FALSE(handle_enable_app_lock_passcode(*state, "12", refresh));
  EXPECT_EQ(refreshes, 0);
  ASSERT_TRUE(handle_enable_app_lock_passcode(*state, "2468", refresh));
  EXPECT_EQ(refreshes, 1);
  ASSERT_TRUE(handle_verify_app_lock_passcode(*state, "1357", refresh));
  EXPECT_EQ(refreshes, 2) << "a wrong passcode is a result, not an error";
  // Without the current passcode this is an error, so the count stays at 2.
  EXPECT_FALSE(handle_disable_app_lock(*state, std::nullopt, refresh));
  EXPECT_EQ(refreshes, 2);
  ASSERT_TRUE(handle_disable_app_lock(*state, "2468", refresh));
  EXPECT_EQ(refreshes, 3);
}

}  // namespace
}  // namespace vantrel::shell
