#include "vantrel/insights/report.hpp"

namespace vantrel::insights {
namespace {

template <class T>
void write_hours(json::Writer& out, const std::array<T, kHoursPerDay>& hours) {
  out.begin_array();
  for (const T value : hours) out.value(value);
  out.end_array();
}

}  // namespace

void write_json(json::Writer& out, const InsightsTopApp& app) {
  out.begin_object();
  out.key("canonicalId").value(app.canonical_id);
  out.key("name").value(app.name);
  out.key("seconds").value(app.seconds);
  out.key("sessionCount").value(app.session_count);
  out.end_object();
}

void write_json(json::Writer& out, const DeepWorkSession& session) {
  out.begin_object();
  out.key("startTime").value(session.start_time);
  out.key("endTime").value(session.end_time);
  out.key("durationSecs").value(session.duration_secs);
  out.key("primaryAppName").value(session.primary_app_name);
  out.end_object();
}

void write_json(json::Writer& out, const ActivityInsightsReport& report) {
  out.begin_object();
  out.key("totalActiveSeconds").value(report.total_active_seconds);
  out.key("productivityScore").value(report.productivity_score);
  out.key("deepWorkRatio").value(report.deep_work_ratio);
  out.key("averageSwitchesPerHour").value(report.average_switches_per_hour);
  out.key("totalSwitches").value(report.total_switches);
  out.key("averageFocusSessionSecs").value(report.average_focus_session_secs);
  out.key("calmestHour").value(report.calmest_hour);
  out.key("mostDistractedHour").value(report.most_distracted_hour);
  out.key("hourlySeconds");
  write_hours(out, report.hourly_seconds);
  out.key("switchesByHour");
  write_hours(out, report.switches_by_hour);
  out.key("hourlyAppSeconds").begin_object();
  for (const auto& [app_id, hours] : report.hourly_app_seconds) {
    out.key(app_id);
    write_hours(out, hours);
  }
  out.end_object();
  out.key("topApps").begin_array();
  for (const InsightsTopApp& app : report.top_apps) write_json(out, app);
  out.end_array();
  out.key("deepWorkSessions").begin_array();
  for (const DeepWorkSession& session : report.deep_work_sessions) write_json(out, session);
  out.end_array();
  out.key("previousProductivityScore").value(report.previous_productivity_score);
  out.key("productivityScoreDelta").value(report.productivity_score_delta);
  out.end_object();
}

}  // namespace vantrel::insights
