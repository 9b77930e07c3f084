import { describe, expect, it } from "vitest";
import { Shell } from "../../src/shell/shell";
import { FakeProgram, frame, ManualEnv, settle, startedShell, windowOf } from "./fakes";

describe("window answers the shell no longer wants", () => {
  it("drops a paging answer asked for under the previous filter, in either order of arrival", async () => {
    for (const order of ["old first", "new first"] as const) {
      const { shell, program } = await startedShell(10_000);
      expect(shell.getState().windowStart).toBe(10_000 - 4096);

      program.held.add("list_timeline_window");
      shell.requestWindowAround(6000);
      const paging = program.pending("list_timeline_window")[0];
      shell.update({ selectedLabelIds: [4] });
      const filtered = program.pending("list_timeline_window")[1];
      expect(filtered.args).toMatchObject({ tail: true, filter: { labelId: 4, labelIds: [4] } });

      const labelled = windowOf(3, 0, 3, 500);
      if (order === "old first") paging.resolve(windowOf(10_000, 3952, 4096));
      filtered.resolve(labelled);
      if (order === "new first") paging.resolve(windowOf(10_000, 3952, 4096));
      await settle();

      const state = shell.getState();
      expect([state.totalCount, state.windowStart, state.frames.map((f) => f.id)]).toEqual([3, 0, [500, 501, 502]]);
      expect(state.selectedFrame?.id).toBe(502);
      expect(state.pendingFocus).toBeNull();
      expect(state.windowLoadInFlight).toBe(false);
    }
  });

  it("keeps the timeline, labels and notes empty when answers arrive after the lock engaged", async () => {
    const { shell, program } = await startedShell(50);
    expect(shell.getState().frames).toHaveLength(50);
    program.held.add("list_timeline_window");
    program.held.add("list_notes");
    void shell.reloadWindow();
    void shell.refreshLabelsAndNotes();

    shell.mergeSnapshot({ appLockLocked: true });
    const s = shell.getState();
    expect([s.frames.length, s.totalCount, s.selectedFrame, shell.timeline.getTotalCount()]).toEqual([0, 0, null, 0]);

    program.pending("list_timeline_window")[0].resolve(windowOf(50, 0, 50));
    program.pending("list_notes")[0].resolve([{ id: 1, filename: "f1.webp" }]);
    await settle();
    expect(shell.getState().frames).toEqual([]);
    expect(shell.getState().notes).toEqual([]);
    expect(shell.timeline.getTotalCount()).toBe(0);
  });

  it("lands End on the newest moment while an older page is still loading, in either order of arrival", async () => {
    for (const order of ["tail first", "page first"] as const) {
      const { shell, program } = await startedShell(20_000);
      program.held.add("list_timeline_window");
      shell.requestWindowAround(5000);
      const paging = program.pending("list_timeline_window")[0];
      paging.resolve(windowOf(20_000, 2952, 4096));
      await settle();
      shell.selectMoment(2952, shell.getState().frames[0]);
      shell.requestWindowAround(3000);
      const older = program.pending("list_timeline_window")[0];
      shell.goEnd();
      const tail = program.pending("list_timeline_window")[1];
      expect(tail.args).toMatchObject({ tail: true });

      if (order === "page first") older.resolve(windowOf(20_000, 952, 4096));
      tail.resolve(windowOf(20_000, 20_000 - 4096, 4096));
      if (order === "tail first") older.resolve(windowOf(20_000, 952, 4096));
      await settle();

      const state = shell.getState();
      expect([state.windowStart, state.selectedIndex, state.selectedFrame?.id, state.followTail]).toEqual([
        20_000 - 4096, 19_999, 19_999, true,
      ]);
      expect(state.pendingFocus).toBeNull();
    }
  });

  it("keeps the labels and apps of the newest filter when an older refresh answers last", async () => {
    const { shell, program } = await startedShell(10);
    program.held.add("list_labels");
    program.held.add("list_captured_apps");
    void shell.refreshLabelsAndNotes();
    void shell.refreshApps();
    void shell.refreshLabelsAndNotes();
    void shell.refreshApps();
    const [olderLabels, newerLabels] = program.pending("list_labels");
    const [olderApps, newerApps] = program.pending("list_captured_apps");
    newerLabels.resolve([{ id: 2, name: "Newer", count: 1 }]);
    newerApps.resolve([{ bundleId: "exe:newer", count: 1 }]);
    await settle();
    olderLabels.resolve([{ id: 1, name: "Older", count: 9 }]);
    olderApps.resolve([{ bundleId: "exe:older", count: 9 }]);
    await settle();
    expect(shell.getState().labels).toEqual([{ id: 2, name: "Newer", count: 1 }]);
    expect(shell.getState().capturedApps).toEqual([{ bundleId: "exe:newer", count: 1 }]);
  });

  it("keeps the newer snapshot when an older refresh answers last", async () => {
    const { shell, program } = await startedShell();
    program.held.add("get_runtime_contract_snapshot");
    void shell.refreshSnapshot();
    void shell.refreshSnapshot();
    const [older, newer] = program.pending("get_runtime_contract_snapshot");
    newer.resolve({ recordingState: "recording" });
    await settle();
    older.resolve({ recordingState: "paused" });
    await settle();
    expect(shell.getState().snapshot.recordingState).toBe("recording");
  });
});

describe("the snapshot", () => {
  it("merges answers key by key and follows the lock counters", async () => {
    const { shell } = await startedShell();
    shell.mergeSnapshot({ appLockFailedAttempts: 3, appLockLockoutUntilUnix: 1_800_000_000 });
    shell.mergeSnapshot({ recordingState: "recording" });
    const s = shell.getState();
    expect([s.snapshot.recordingState, s.snapshot.appVersion, s.remainingAttempts, s.lockoutUntil]).toEqual([
      "recording",
      "2.3.2",
      7,
      1_800_000_000,
    ]);
    shell.mergeSnapshot({ appLockFailedAttempts: 14, appLockLockoutUntilUnix: null });
    expect([shell.getState().remainingAttempts, shell.getState().lockoutUntil]).toEqual([0, null]);
  });

  it("refreshes on every runtime-state-changed event", async () => {
    const { program } = await startedShell();
    const before = program.named("get_runtime_contract_snapshot").length;
    program.emit("vantrel://runtime-state-changed", { screenLocked: true });
    expect(program.named("get_runtime_contract_snapshot")).toHaveLength(before + 1);
  });
});

describe("settings answers", () => {
  it("copies what the mirror keeps and leaves empty texts and absent keys alone", async () => {
    const { shell, program } = await startedShell();
    shell.update({ settings: { ...shell.getState().settings, retentionDays: 30, appearance: "dark" } });
    program.answers.set("update_recording_settings", () => ({
      recordingMode: "slow",
      appearance: "",
      logLevel: "debug",
      timelineShortcutChord: "",
      storageCapGb: 20,
      launchAtLogin: true,
    }));
    expect(await shell.applySettingsPatch({ recordingMode: "slow" })).toBe(true);
    const s = shell.getState();
    expect(s.settings).toMatchObject({
      recordingMode: "slow",
      appearance: "dark",
      logLevel: "debug",
      timelineShortcutChord: "Ctrl+Shift+T",
      retentionDays: 30,
      launchAtLogin: true,
    });
    expect(s.storage.storageCapGb).toBe(20);
  });

  it("reports a refused patch in the settings status", async () => {
    const { shell, program } = await startedShell();
    program.answers.set("update_recording_settings", () => {
      throw new Error("invalid args `patch` for command `update_recording_settings`: storageCapGb: nope");
    });
    expect(await shell.applySettingsPatch({ storageCapGb: 1.5 })).toBe(false);
    expect(shell.getState().settingsStatus).toBe(
      "Failed saving settings: invalid args `patch` for command `update_recording_settings`: storageCapGb: nope",
    );
  });
});

describe("the open-modal event", () => {
  it.each([
    [{ modal: "note" }, {}, "note"],
    [{ modal: "settings" }, {}, "settings", "general"],
    [{ modal: "settings", tab: "privacy" }, {}, "settings", "privacy"],
    [{ modal: "settings-updates" }, {}, "settings", "updates"],
    [{ modal: "somewhere" }, {}, "none"],
    [{ modal: "note" }, { appLockLocked: true }, "none"],
    [{ modal: "note" }, { onboardingComplete: false }, "none"],
    [{ modal: "settings" }, { databaseRecoveryMode: "retryOnly" as const }, "none"],
  ])("%o with %o opens %s", async (payload, snapshot, modal, tab = "general") => {
    const { shell, program } = await startedShell(5);
    shell.mergeSnapshot(snapshot);
    program.emit("vantrel://open-modal", payload);
    expect(shell.getState().modal).toBe(modal);
    if (modal === "settings") expect(shell.getState().settingsTab).toBe(tab);
    if (modal === "note") expect(shell.getState().noteTarget?.id).toBe(4);
  });
});

describe("captured frames while the page is hidden", () => {
  it("leaves the timeline alone until the page shows, then loads it once", async () => {
    const timeline = { total: 10 };
    const program = new FakeProgram(timeline);
    const env = new ManualEnv();
    const shell = new Shell(program, env);
    shell.start();
    await settle();
    const loads = () => program.named("list_timeline_window").length;
    const loadsBefore = loads();

    // A visible page takes a live frame at once, without asking for the window.
    timeline.total = 11;
    program.emit("vantrel://frame-captured", { frame: frame(10) });
    expect([shell.getState().totalCount, loads()]).toEqual([11, loadsBefore]);

    env.setHidden(true);
    const hiddenState = shell.getState();
    let renders = 0;
    shell.subscribe(() => (renders += 1));
    for (const id of [11, 12, 13]) {
      timeline.total = id + 1;
      program.emit("vantrel://frame-captured", { frame: frame(id) });
      program.emit("vantrel://frame-captured", {});
    }
    await settle();
    expect([shell.getState() === hiddenState, renders, loads()]).toEqual([true, 0, loadsBefore]);

    env.setHidden(false);
    await settle();
    expect(program.named("list_timeline_window").slice(loadsBefore).map((call) => call.args.tail)).toEqual([true]);
    const s = shell.getState();
    expect([s.totalCount, s.frames.at(-1)?.id, s.selectedFrame?.id]).toEqual([14, 13, 13]);

    // Shown again with nothing captured meanwhile: nothing to load.
    env.setHidden(true);
    env.setHidden(false);
    await settle();
    expect(loads()).toBe(loadsBefore + 1);
  });
});

describe("selection and jumps", () => {
  it("follows the tail only when the newest moment is chosen with no filter", async () => {
    const { shell } = await startedShell(10);
    shell.selectMoment(5, shell.getState().frames[5]);
    expect(shell.getState().followTail).toBe(false);
    shell.selectMoment(9, shell.getState().frames[9]);
    expect(shell.getState().followTail).toBe(true);
    shell.update({ onlyWithNotes: true });
    await settle();
    shell.selectMoment(9, shell.getState().frames[9]);
    expect(shell.getState().followTail).toBe(false);
  });

  it("steps ten back with Shift to the first loaded moment and asks for the window before it", async () => {
    const { shell, program } = await startedShell(10_000);
    const start = shell.getState().windowStart;
    shell.selectMoment(start + 5, shell.getState().frames[5]);
    program.held.add("list_timeline_window");
    for (let i = 0; i < 10; i += 1) shell.step(-1, 10);
    expect(shell.getState().selectedIndex).toBe(start);
    expect(program.pending("list_timeline_window").map((call) => call.args.offset)).toEqual([start - 2048]);
    expect(shell.getState().pendingFocus).toBe(start);
  });

  it.each([
    ["the nearest loaded moment", 1_700_000_031, 3],
    ["the earlier one on equal distance", 1_700_000_035, 3],
    ["the last one past the end", 1_900_000_000, 9],
  ])("falls back to %s when the time lookup fails", async (_name, target, id) => {
    const { shell, program } = await startedShell(10);
    program.answers.set("find_frame_for_timestamp", () => {
      throw new Error("Frame timestamp lookup failed: cancelled");
    });
    await shell.jumpToTime(target);
    expect(shell.getState().selectedFrame?.id).toBe(id);
  });

  it("closes a running search before jumping to a time, and keeps it for a match among the results", async () => {
    const { shell, program } = await startedShell(10);
    const matches = [frame(2), frame(7)];
    shell.update({ query: "invoice", searchOpen: true, matchingFrames: matches });
    expect(shell.displayedList()).toEqual(matches);

    await shell.jumpToFilename("f2.webp");
    expect([shell.getState().query, shell.getState().selectedIndex]).toEqual(["invoice", 0]);

    program.answers.set("find_frame_for_timestamp", () => ({ index: 5, frame: frame(5) }));
    await shell.jumpToTime(1_700_000_050);
    expect([shell.getState().query, shell.getState().selectedFrame?.id, shell.getState().selectedIndex]).toEqual(["", 5, 5]);
  });

  it("reloads the tail itself when clearing filters that were already clear", async () => {
    const { shell, program } = await startedShell(3);
    const before = program.named("list_timeline_window").length;
    shell.clearAllFilters();
    expect(program.named("list_timeline_window")).toHaveLength(before + 1);
    shell.update({ selectedAppIds: ["exe:code"] });
    const filtered = program.named("list_timeline_window").length;
    shell.clearAllFilters();
    expect(program.named("list_timeline_window")).toHaveLength(filtered + 1);
  });
});

describe("toasts", () => {
  it("shows one at a time, each hidden by its own timer only", async () => {
    const { shell, env } = await startedShell();
    shell.showToast("first");
    env.advance(1000);
    shell.showToast("second", "success");
    env.advance(600);
    expect(shell.getState().toast?.message).toBe("second");
    env.advance(3399);
    expect(shell.getState().toast?.message).toBe("second");
    env.advance(1);
    expect(shell.getState().toast).toBeNull();
    shell.showToast("third");
    env.advance(1500);
    expect(shell.getState().toast).toBeNull();
  });
});

describe("the tour", () => {
  it("saves its completion once, however often it is finished", async () => {
    const { shell, program } = await startedShell();
    program.answers.set("update_recording_settings", () => ({ guidedTourCompleted: true }));
    shell.restartTour();
    for (let i = 0; i < 6; i += 1) shell.tourNext();
    expect(shell.getState().tourStep).toBeNull();
    shell.restartTour();
    shell.finishTour();
    await settle();
    expect(program.named("update_recording_settings").map((call) => call.args)).toEqual([{ patch: { guidedTourCompleted: true } }]);
  });
});
