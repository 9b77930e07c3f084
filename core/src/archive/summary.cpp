/*
 * Summarises what was captured in a stretch of time before an anchor moment. summarize_time_window
 * loads the frames in the window, derives seconds per app and a few sample moments from them, and
 * adds notes and labels through further queries under the same filter. The frame query must
 * succeed; titles, notes and labels are extras whose failure isn't checked here.
 * list_capture_spans is the plainer form: one span per stored snapshot, with no crediting and no
 * row limit.
 */
#include "vantrel/archive/summary.hpp"

#include <algorithm>
#include <map>

#include "read_frame.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

struct WindowFrame {
  std::string filename;
  double start = 0.0;
  double duration = 0.0;
  std::string app_id;
  std::string app_name;
};

struct WindowTitle {
  double timestamp = 0.0;
  std::string bundle_id;
  std::string title;
};

// A frame counts until the next one starts, for at least its own duration or one second, at most
// 300 seconds, and not past the anchor. Start 100 with the next frame at 1000 gives 300; start
// 1990 with duration 30 and the anchor at 2000 gives 10.
double credited_seconds(const WindowFrame& frame, double next, double anchor) {
  const double floor = std::max(frame.duration, 1.0);
  double credited = std::min(std::max(next - frame.start, floor), 300.0);
  return std::min(credited, std::max(anchor - frame.start, 1.0));
}

// titles must be sorted by timestamp. The search starts at the last title up to five seconds after
// the frame's start and walks back to the newest one of the same app: for a frame at 100, a title
// from 104 counts, one from 106 doesn't.
std::optional<std::string> title_for(const std::vector<WindowTitle>& titles, const WindowFrame& frame) {
  const double limit = frame.start + 5.0;
  auto it = std::upper_bound(titles.begin(), titles.end(), limit,
                             [](double t, const WindowTitle& w) { return t < w.timestamp; });
  while (it != titles.begin()) {
    --it;
    if (equals_ignoring_ascii_case(it->bundle_id, frame.app_id)) return it->title;
  }
  return std::nullopt;
}

}  // namespace

ArchiveResult<TemporalContext> summarize_time_window(const ArchiveStore& store, double anchor, double window_seconds,
                                                     const TimelineFilterSpec& filter) {
  const double length = std::clamp(window_seconds, 60.0, 7200.0);
  TemporalContext context;
  context.windowStart = std::max(anchor - length, 0.0);
  context.windowEnd = anchor;
  TimelineFilterSpec effective = filter;
  // The caller's filter can narrow the window but not widen it.
  effective.startTime = filter.startTime ? std::max(*filter.startTime, context.windowStart) : context.windowStart;
  effective.endTime = filter.endTime ? std::min(*filter.endTime, anchor) : anchor;
  const CompiledTimelineFilter compiled = compile_timeline_filter(effective);
  // The condition is put into three queries below; each names the table si and binds
  // compiled.values.
  const std::string condition = compiled.condition();

  return run_read<TemporalContext>(store, ReadLane::Interactive, false, [&](Connection& c) -> ArchiveResult<TemporalContext> {
    std::vector<WindowFrame> frames;
    auto st = c.prepare(
        "SELECT si.filename, si.start_time, si.duration,\n"
        "COALESCE(si.bundle_id, 'unknown'),\n"
        "COALESCE(si.app_name_at_capture, COALESCE(si.bundle_id, 'Desktop'))\n"
        "FROM snapshot_index AS si\n"
        "WHERE " + condition + "\n"
        "ORDER BY si.start_time ASC, si.id ASC\n"
        "LIMIT 2048");
    if (!st) return fail(db_error(st.error()));
    if (auto r = for_each_row(*st, compiled.values, [&](const Statement& s) {
          frames.push_back({s.column_text(0), s.column_double(1), s.column_double(2), s.column_text(3), s.column_text(4)});
        });
        !r) {
      return fail(r.error());
    }
    // Counts the rows loaded, so it can't exceed the query's limit of 2048.
    context.totalMoments = frames.size();

    std::vector<WindowTitle> titles;
    // Reads from 300 seconds before the window, so that a title recorded earlier can still
    // describe the first frames.
    for_each_row_tolerant(c,
                  "SELECT timestamp, bundle_id, window_title\n"
                  "FROM app_usage\n"
                  "WHERE timestamp >= ?1 AND timestamp <= ?2 AND window_title IS NOT NULL AND TRIM(window_title) != ''\n"
                  "ORDER BY timestamp ASC\n"
                  "LIMIT 1024",
                  std::vector<SqlValue>{SqlValue::of(context.windowStart - 300.0), SqlValue::of(anchor)},
                  [&](const Statement& s) { titles.push_back({s.column_double(0), s.column_text(1), s.column_text(2)}); });

    std::map<std::string, TemporalAppSpan> apps;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const WindowFrame& f = frames[i];
      const double next = i + 1 < frames.size() ? frames[i + 1].start : anchor;
      const double credited = credited_seconds(f, next, anchor);
      // The query puts "unknown" in place of a missing bundle id; that time is kept apart rather
      // than shown as an app.
      if (f.app_id == "unknown") {
        context.unattributedSeconds += credited;
        continue;
      }
      auto [it, created] = apps.try_emplace(f.app_id);
      if (created) {
        it->second.canonicalId = f.app_id;
        it->second.displayName = f.app_name;
      }
      it->second.seconds += credited;
      // Overwritten by each frame, so the target ends as the app's newest loaded frame, while
      // displayName stays from its oldest.
      it->second.targetFilename = f.filename;
      it->second.targetStartTime = f.start;
    }
    for (auto& [id, span] : apps) context.apps.push_back(std::move(span));
    // The map yields apps in id order, and the stable sort keeps that order among equal times.
    std::stable_sort(context.apps.begin(), context.apps.end(),
                     [](const TemporalAppSpan& a, const TemporalAppSpan& b) { return a.seconds > b.seconds; });

    for_each_row_tolerant(c,
                  "SELECT DISTINCT n.id, COALESCE(n.text, ''), n.audio_filename, COALESCE(n.transcription, ''),\n"
                  "n.created_at, si.filename\n"
                  "FROM snapshot_index AS si\n"
                  "JOIN segment_notes AS sn ON sn.segment_filename = si.filename\n"
                  "JOIN notes AS n ON n.id = sn.note_id\n"
                  "WHERE " + condition + "\n"
                  "ORDER BY n.created_at DESC\n"
                  "LIMIT 5",
                  compiled.values, [&](const Statement& s) {
                    const std::string text = s.column_text(1);
                    const std::string transcription = s.column_text(3);
                    // Note text comes first, then the transcription, then a fixed caption;
                    // trimming makes blank text count as none. source only views into the two
                    // local strings, so the preview is copied out before they go.
                    std::string_view source = trim_white_space(text);
                    if (source.empty()) source = trim_white_space(transcription);
                    std::string preview = source.empty() ? std::string("Voice note") : std::string(first_characters(source, 120));
                    context.notes.push_back({s.column_int(0), std::move(preview), !s.is_null(2), s.column_double(4), s.column_text(5)});
                  });

    // Labels are ranked by how many matching snapshots carry them, ties by name; MAX picks the
    // file name that is last in text order.
    for_each_row_tolerant(c,
                  "SELECT l.id, l.name, l.color, COUNT(*) AS cnt, MAX(si.filename)\n"
                  "FROM snapshot_index AS si\n"
                  "JOIN segment_labels AS sl ON sl.segment_filename = si.filename\n"
                  "JOIN labels AS l ON l.id = sl.label_id\n"
                  "WHERE " + condition + "\n"
                  "GROUP BY l.id\n"
                  "ORDER BY cnt DESC, l.name ASC\n"
                  "LIMIT 8",
                  compiled.values, [&](const Statement& s) {
                    context.labels.push_back({s.column_int(0), s.column_text(1), s.column_text(2),
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(s.column_int(3), 0)),
                                              s.column_text(4)});
                  });

    std::map<std::string, int> per_app;
    // Walks from the newest frame back, taking at most five moments and two per app, and skips one
    // whose app and title match the moment just taken. Frames A/x, A/x, B, A/y, oldest first, give
    // A/x, B, A/y after the final reverse.
    for (auto it = frames.rbegin(); it != frames.rend() && context.moments.size() < 5; ++it) {
      if (per_app[it->app_id] >= 2) continue;
      std::optional<std::string> title = title_for(titles, *it);
      if (!context.moments.empty() && context.moments.back().bundleId == it->app_id &&
          context.moments.back().windowTitle == title) {
        continue;
      }
      context.moments.push_back({it->filename, it->start, it->app_id, it->app_name, std::move(title)});
      per_app[it->app_id] += 1;
    }
    std::reverse(context.moments.begin(), context.moments.end());
    return context;
  });
}

// Selects by start time, both ends included: a snapshot that began before range_start is left out
// even if it runs into the range, and a span's end may lie past range_end.
ArchiveResult<std::vector<CaptureSpan>> list_capture_spans(const ArchiveStore& store, double range_start, double range_end) {
  return run_read<std::vector<CaptureSpan>>(
      store, ReadLane::Background, false, [&](Connection& c) -> ArchiveResult<std::vector<CaptureSpan>> {
        auto st = c.prepare(
            "SELECT start_time, duration, bundle_id, app_name_at_capture\n"
            "FROM snapshot_index\n"
            "WHERE is_export_dependency = 0 AND start_time >= ?1 AND start_time <= ?2\n"
            "ORDER BY start_time ASC");
        if (!st) return fail(db_error(st.error()));
        std::vector<CaptureSpan> spans;
        const std::vector<SqlValue> values = {SqlValue::of(range_start), SqlValue::of(range_end)};
        if (auto r = for_each_row(*st, values, [&](const Statement& s) {
              CaptureSpan span;
              span.app_id = s.column_optional_text(2).value_or("unknown");
              span.app_name = s.column_optional_text(3).value_or(span.app_id);
              span.start = s.column_double(0);
              // A negative duration gives an empty span rather than an end before the start.
              span.end = span.start + std::max(s.column_double(1), 0.0);
              spans.push_back(std::move(span));
            });
            !r) {
          return fail(r.error());
        }
        return spans;
      });
}

}  // namespace vantrel::archive
