// The previous 30 minutes before the selected moment: applications, notes, labels and moments,
// each a way back to a moment.
import type { ReactNode } from "react";
import { clockTime } from "../format/time";
import { spokenDuration } from "../format/durations";
import { useShell, useShellState } from "../shell/useShell";
import { AppIcon } from "../ui/AppIcon";
import { Close, Mic, Note } from "../ui/glyphs";

const UNATTRIBUTED_MIN_SECONDS = 10;

export function TemporalSidebar() {
  const shell = useShell();
  const open = useShellState((s) => s.sidebarOpen);
  const context = useShellState((s) => s.temporalContext);
  const loading = useShellState((s) => s.contextLoading);
  const error = useShellState((s) => s.contextError);
  const frame = useShellState((s) => s.selectedFrame);
  if (!open) return null;

  const jump = (filename: string) => {
    void shell.jumpToFilename(filename);
    shell.update({ sidebarOpen: false });
    shell.focusFilmstrip();
  };

  const subtitle = context
    ? `${clockTime(context.windowStart)} – ${clockTime(context.windowEnd)} · ${context.totalMoments} moments`
    : frame
      ? `${clockTime(frame.startTime - 1800)} – ${clockTime(frame.startTime)}`
      : "No selected moment";

  let body;
  if (loading) {
    body = (
      <div className="vx-sidebar-state" role="status">
        <span className="vx-spinner" />
        Loading previous 30 minutes…
      </div>
    );
  } else if (error !== null) {
    body = (
      <div className="vx-sidebar-state is-warning">
        Couldn’t load context.
        <button type="button" className="vx-button" onClick={() => shell.temporal.retry()}>
          Retry
        </button>
      </div>
    );
  } else if (!context || context.totalMoments === 0) {
    body = <div className="vx-sidebar-state">No recorded activity in the previous 30 minutes.</div>;
  } else {
    const showOther = context.unattributedSeconds >= UNATTRIBUTED_MIN_SECONDS;
    body = (
      <>
        {(context.apps.length > 0 || showOther) && (
          <Section title="Apps">
            {context.apps.map((app) => (
              <Row key={app.canonicalId} onClick={() => jump(app.targetFilename)} meta={spokenDuration(app.seconds)}>
                <AppIcon bundleId={app.canonicalId} appName={app.displayName} size={16} />
                <span className="vx-sidebar-main">{app.displayName}</span>
              </Row>
            ))}
            {showOther && (
              <div className="vx-sidebar-row is-static">
                <span className="vx-sidebar-main">Other / Unattributed</span>
                <span className="vx-sidebar-meta">{spokenDuration(context.unattributedSeconds)}</span>
              </div>
            )}
          </Section>
        )}
        {context.notes.length > 0 && (
          <Section title="Notes">
            {context.notes.map((note) => (
              <Row key={note.id} onClick={() => jump(note.targetFilename)} meta={clockTime(note.createdAt)}>
                {note.hasAudio ? <Mic size={14} /> : <Note size={14} />}
                <span className="vx-sidebar-main">{note.preview}</span>
              </Row>
            ))}
          </Section>
        )}
        {context.labels.length > 0 && (
          <Section title="Labels">
            {context.labels.map((label) => (
              <Row key={label.id} onClick={() => jump(label.targetFilename)} meta={label.count}>
                <span className="vx-color-dot" style={{ background: label.color }} />
                <span className="vx-sidebar-main">{label.name}</span>
              </Row>
            ))}
          </Section>
        )}
        {context.moments.length > 0 && (
          <Section title="Moments">
            {context.moments.map((moment) => (
              <Row key={moment.filename} onClick={() => jump(moment.filename)} meta={clockTime(moment.startTime)}>
                <AppIcon bundleId={moment.bundleId} appName={moment.appName} size={15} />
                <span className="vx-sidebar-main">
                  <span>{moment.appName}</span>
                  {moment.windowTitle && <span className="vx-sidebar-title">{moment.windowTitle}</span>}
                </span>
              </Row>
            ))}
          </Section>
        )}
      </>
    );
  }

  return (
    <aside className="vx-sidebar vx-sidebar-overlay" aria-label="Previous 30 Minutes">
      <header className="vx-sidebar-header">
        <div>
          <h2>Previous 30 Minutes</h2>
          <p>{subtitle}</p>
        </div>
        <button type="button" className="vx-tool-button" aria-label="Close" onClick={() => shell.update({ sidebarOpen: false })}>
          <Close size={14} />
        </button>
      </header>
      <div className="vx-sidebar-body">{body}</div>
    </aside>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="vx-sidebar-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

function Row({ onClick, meta, children }: { onClick: () => void; meta: ReactNode; children: ReactNode }) {
  return (
    <button type="button" className="vx-sidebar-row" onClick={onClick}>
      {children}
      <span className="vx-sidebar-meta">{meta}</span>
    </button>
  );
}
