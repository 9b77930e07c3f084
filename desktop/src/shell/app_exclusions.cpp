#include "vantrel/shell/app_exclusions.hpp"

#include "runtime_link.hpp"
#include "vantrel/archive/media.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/recording/exclusions.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/settings.hpp"

namespace vantrel::shell {

namespace {

constexpr std::string_view kSettingsTarget = "Settings";

// The change's tail: the permanent list into settings.json, then into the running runtime.
// The registry keeps the change whatever the file write does.
ExclusionResult store_and_apply(DesktopAppState& state, std::vector<std::string> permanent) {
  const std::filesystem::path data_root = state.data_root.get();
  const auto persisted = state.settings.write([&](DesktopSettings& settings) {
    settings.permanent_exclusions = std::move(permanent);
    return persist_settings(settings, data_root);
  });
  if (!persisted) {
    state.log(LogLevel::Warn, kSettingsTarget,
              "settings.json not written after an exclusion change (" + persisted.error() +
                  "); the change holds until the program ends");
  }
  refresh_runtime_after_exclusion_change(state);
  if (!persisted) return fail(persisted.error());
  return handle_list_app_exclusions(state);
}

template <class Change>
ExclusionResult guarded(const DesktopAppState& state, Change change) {
  if (auto allowed = refuse_while_app_locked(state); !allowed) return fail(allowed.error());
  return change();
}

}  // namespace

ExclusionList handle_list_app_exclusions(DesktopAppState& state) {
  const std::int64_t now = state.clock.unix_seconds_whole();
  ExclusionList list;
  for (std::string& id : state.exclusions->list_exclusions()) {
    std::string name = id;
    list.push_back({std::move(id), std::move(name), true, std::nullopt});
  }
  for (recording::TimedExclusion& timed : state.exclusions->list_timed_exclusions(now)) {
    list.push_back({std::move(timed.canonical_id), std::move(timed.display_name), false, timed.ends_at});
  }
  return list;
}

ExclusionResult handle_add_app_exclusion(DesktopAppState& state, std::string_view canonical_id) {
  return guarded(state, [&]() -> ExclusionResult {
    const std::string id = recording::normalize_app_id(canonical_id);
    if (id.empty()) return fail(std::string(kEmptyAppIdentifier));
    state.exclusions->add_exclusion(id);
    return store_and_apply(state, state.exclusions->list_exclusions());
  });
}

ExclusionResult handle_remove_app_exclusion(DesktopAppState& state, std::string_view canonical_id) {
  return guarded(state, [&] {
    const std::string id = recording::normalize_app_id(canonical_id);
    state.exclusions->remove_timed_exclusion(id);
    state.exclusions->remove_exclusion(id);
    return store_and_apply(state, state.exclusions->list_exclusions());
  });
}

ExclusionResult handle_set_timed_app_exclusion(DesktopAppState& state, std::string_view canonical_id,
                                               std::string_view display_name, std::uint32_t duration_minutes) {
  return guarded(state, [&]() -> ExclusionResult {
    const std::string id = recording::normalize_app_id(canonical_id);
    if (id.empty()) return fail(std::string(kEmptyAppIdentifier));
    const std::string_view name = trim_white_space(display_name);
    (void)state.exclusions->set_timed_exclusion(id, name.empty() ? std::string_view(id) : name,
                                                state.clock.unix_seconds_whole(),
                                                recording::timed_exclusion_duration_secs(duration_minutes));
    return store_and_apply(state, state.exclusions->list_exclusions());
  });
}

ExclusionResult handle_extend_timed_app_exclusion(DesktopAppState& state, std::string_view canonical_id,
                                                  std::uint32_t extra_minutes) {
  return guarded(state, [&]() -> ExclusionResult {
    (void)state.exclusions->extend_timed_exclusion(recording::normalize_app_id(canonical_id),
                                                   state.clock.unix_seconds_whole(),
                                                   recording::timed_exclusion_duration_secs(extra_minutes));
    return handle_list_app_exclusions(state);
  });
}

ExclusionResult handle_clear_all_app_exclusions(DesktopAppState& state) {
  return guarded(state, [&] {
    state.exclusions->clear_all_exclusions();
    return store_and_apply(state, {});
  });
}

std::vector<platform::ExcludableAppEntry> handle_list_excludable_apps(DesktopAppState& state,
                                                                      platform::ApplicationPicker& picker) {
  if (!refuse_while_app_locked(state)) return {};
  std::vector<platform::CapturedApp> captured;
  if (const auto store = state.archive.get()) {
    if (auto facets = archive::list_app_facets(*store, archive::TimelineFilterSpec{})) {
      for (archive::AppFacet& facet : *facets) {
        captured.push_back({std::move(facet.bundle_id), std::move(facet.display_name), facet.capture_count});
      }
    }
  }
  const std::vector<std::string> permanent = state.exclusions->list_exclusions();
  const std::vector<recording::TimedExclusion> timed =
      state.exclusions->list_timed_exclusions(state.clock.unix_seconds_whole());
  return picker.list_picker_apps(captured, permanent, timed);
}

}  // namespace vantrel::shell
