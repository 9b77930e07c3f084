#include "vantrel/insights/insights.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "vantrel/common/local_time.hpp"

namespace vantrel::insights {
namespace {

using archive::CaptureSpan;

// A session of one application longer than this stops shaping the hour profiles (its whole
// length still counts as active time).
constexpr int kMaxHourPieces = 1000;
constexpr double kCalmHourSeconds = 600.0;

struct Session {
  const CaptureSpan* first = nullptr;  // app id and name
  double start = 0.0;
  double end = 0.0;
};

std::vector<Session> merge_sessions(const std::vector<CaptureSpan>& spans) {
  std::vector<Session> sessions;
  for (const CaptureSpan& span : spans) {
    if (!(span.end - span.start > 0.0)) continue;
    if (!sessions.empty()) {
      Session& last = sessions.back();
      if (last.first->app_id == span.app_id && span.start - last.end <= kSessionGapSeconds) {
        last.end = std::max(last.end, span.end);
        continue;
      }
    }
    sessions.push_back(Session{&span, span.start, span.end});
  }
  return sessions;
}

struct AppTotals {
  InsightsTopApp top;
  HourlySeconds hours{};
};

// Cuts [start, end] at local clock-hour boundaries and adds each piece to both profiles.
void add_to_hour_profiles(double start, double end, HourlySeconds& all, HourlySeconds& app) {
  double t = start;
  for (int piece = 0; piece < kMaxHourPieces && t < end; ++piece) {
    const auto whole = static_cast<std::int64_t>(std::floor(t));
    const auto local = local_date_hour(whole);
    const auto hour_start = local ? local_hour_start(whole) : std::nullopt;
    double boundary = 0.0;
    std::size_t hour = 0;
    if (local && hour_start) {
      boundary = static_cast<double>(*hour_start + 3600);
      hour = static_cast<std::size_t>(local->hour);
    } else {
      boundary = (std::floor(t / 3600.0) + 1.0) * 3600.0;
    }
    if (boundary <= t) boundary = t + 3600.0;
    const double piece_end = std::min(end, boundary);
    all[hour] += piece_end - t;
    app[hour] += piece_end - t;
    t = piece_end;
  }
}

std::uint32_t productivity_score(double total, double switches_per_hour, double deep_work_ratio) {
  if (!(total > 0.0)) return 0;
  const double score = std::round(35.0 - std::min(1.5 * switches_per_hour, 35.0) + 65.0 * deep_work_ratio);
  return static_cast<std::uint32_t>(std::clamp(score, 0.0, 100.0));
}

ActivityInsightsReport report_of(const std::vector<CaptureSpan>& spans) {
  ActivityInsightsReport report;
  const std::vector<Session> sessions = merge_sessions(spans);
  std::vector<AppTotals> apps;
  std::unordered_map<std::string, std::size_t> app_index;
  double deep_work = 0.0;
  const Session* previous = nullptr;
  for (const Session& session : sessions) {
    const double length = std::max(session.end - session.start, 0.0);
    if (length == 0.0) continue;
    const auto local = local_date_hour(static_cast<std::int64_t>(session.start));
    const std::size_t start_hour = local ? static_cast<std::size_t>(local->hour) : 0;
    report.total_active_seconds += length;

    const auto [found, inserted] = app_index.try_emplace(session.first->app_id, apps.size());
    if (inserted) {
      apps.push_back(AppTotals{});
      apps.back().top.canonical_id = session.first->app_id;
      apps.back().top.name = session.first->app_name;
    }
    AppTotals& app = apps[found->second];
    add_to_hour_profiles(session.start, session.end, report.hourly_seconds, app.hours);

    if (previous != nullptr && previous->first->app_id != session.first->app_id &&
        session.start - previous->end <= kSessionGapSeconds) {
      report.total_switches += 1;
      report.switches_by_hour[start_hour] += 1;
    }
    app.top.seconds += length;
    app.top.session_count += 1;
    if (length >= kDeepWorkSeconds) {
      report.deep_work_sessions.push_back(DeepWorkSession{session.start, session.end, length, session.first->app_name});
      deep_work += length;
    }
    previous = &session;
  }

  const double total = report.total_active_seconds;
  const double hours = std::max(total / 3600.0, 0.0);
  report.average_switches_per_hour = hours > 0.0 ? static_cast<double>(report.total_switches) / hours : 0.0;
  report.deep_work_ratio = total > 0.0 ? std::clamp(deep_work / total, 0.0, 1.0) : 0.0;
  report.average_focus_session_secs =
      report.deep_work_sessions.empty() ? 0.0 : deep_work / static_cast<double>(report.deep_work_sessions.size());
  for (std::uint32_t h = 0; h < kHoursPerDay; ++h) {
    const std::uint64_t switches = report.switches_by_hour[h];
    if (switches > 0 && (!report.most_distracted_hour || switches >= report.switches_by_hour[*report.most_distracted_hour])) {
      report.most_distracted_hour = h;
    }
    if (report.hourly_seconds[h] >= kCalmHourSeconds &&
        (!report.calmest_hour || switches < report.switches_by_hour[*report.calmest_hour])) {
      report.calmest_hour = h;
    }
  }
  report.productivity_score = productivity_score(total, report.average_switches_per_hour, report.deep_work_ratio);

  // Equal seconds keep the order of first sight.
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppTotals& a, const AppTotals& b) { return a.top.seconds > b.top.seconds; });
  constexpr std::size_t kLeadingApps = 5;
  HourlySeconds other{};
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i < kLeadingApps) {
      report.hourly_app_seconds.emplace_back(apps[i].top.canonical_id, apps[i].hours);
    } else {
      for (std::size_t h = 0; h < kHoursPerDay; ++h) other[h] += apps[i].hours[h];
    }
  }
  if (apps.size() > kLeadingApps) report.hourly_app_seconds.emplace_back(std::string(kOtherAppsKey), other);
  report.top_apps.reserve(apps.size());
  for (AppTotals& app : apps) report.top_apps.push_back(std::move(app.top));
  return report;
}

double midnight_days_from(const std::chrono::year_month_day& today, int days, double now) {
  return local_midnight_unix(std::chrono::year_month_day{std::chrono::sys_days{today} + std::chrono::days{days}}, now);
}

}  // namespace

InsightsRanges insights_ranges(std::string_view period, std::optional<double> start_unix,
                               std::optional<double> end_unix, double now) {
  using namespace std::chrono;
  const auto local = local_date_hour(static_cast<std::int64_t>(std::floor(now)));
  const year_month_day today = local ? local->date : year_month_day{floor<days>(sys_seconds{seconds{static_cast<std::int64_t>(std::floor(now))}})};
  InsightsRanges r;
  if (period == "yesterday") {
    r.start = midnight_days_from(today, -1, now);
    r.end = midnight_days_from(today, 0, now) - 0.001;
    r.previous_start = midnight_days_from(today, -2, now);
  } else if (period == "thisWeek") {
    const int since_monday = static_cast<int>(weekday{sys_days{today}}.iso_encoding()) - 1;
    r.start = midnight_days_from(today, -since_monday, now);
    r.end = now + 60.0;
    r.previous_start = midnight_days_from(today, -since_monday - 7, now);
  } else if (period == "thisMonth") {
    r.start = local_midnight_unix(today.year() / today.month() / day{1}, now);
    r.end = now + 60.0;
    r.previous_start = std::max(r.start - 2592000.0, 0.0);
  } else if (period == "custom") {
    r.start = start_unix.value_or(now - 86400.0);
    r.end = std::max(end_unix.value_or(now + 60.0), r.start + 60.0);
    r.previous_start = std::max(r.start - std::max(r.end - r.start, 3600.0), 0.0);
  } else {
    r.start = midnight_days_from(today, 0, now);
    r.end = now + 60.0;
    r.previous_start = midnight_days_from(today, -1, now);
  }
  r.previous_end = r.start - 0.001;
  return r;
}

double local_midnight_unix(const std::chrono::year_month_day& date, double now) {
  if (const auto first = first_local_instant(date)) return static_cast<double>(*first);
  return std::floor(now / 86400.0) * 86400.0;
}

ActivityInsightsReport compute_insights(const std::vector<CaptureSpan>& spans,
                                        const std::optional<std::vector<CaptureSpan>>& previous) {
  ActivityInsightsReport report = report_of(spans);
  if (previous) {
    const ActivityInsightsReport before = report_of(*previous);
    if (before.total_active_seconds > 0.0 && report.total_active_seconds > 0.0) {
      report.previous_productivity_score = before.productivity_score;
      report.productivity_score_delta =
          static_cast<std::int32_t>(report.productivity_score) - static_cast<std::int32_t>(before.productivity_score);
    }
  }
  return report;
}

}  // namespace vantrel::insights
