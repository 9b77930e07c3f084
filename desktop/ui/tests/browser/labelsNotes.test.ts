import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { deliverReleased, generatedName, pageSuite, type OpenedPage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const toast = (page: Page) => page.locator(".vx-toast");
const selectedName = (page: Page) => page.locator(".vx-filmstrip-cell.is-selected").getAttribute("data-frame-filename");
/** Selects a moment by stepping from the first, which puts its cell under the playhead. */
async function selectIndex(page: Page, index: number) {
  await page.locator(".vx-filmstrip-viewport").focus();
  await page.keyboard.press("Home");
  for (let i = 0; i < index; i += 1) await page.keyboard.press("ArrowRight");
  await expect.poll(() => selectedName(page)).toBe(generatedName(index));
}

const focusedIsFilmstrip = (page: Page) => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport"));

const seed = (): MockSeed => ({
  frames: { count: 30 },
  labels: [
    { name: "Research", color: "#2196F3" },
    { name: "Quarterly Invoices", color: "#4CAF50" },
    { name: "Travel", color: "#FF5733" },
  ],
  frameLabels: { [generatedName(10)]: [2], [generatedName(12)]: [2], [generatedName(20)]: [1] },
  notes: [
    { id: 1, filename: generatedName(8), text: "Check the invoice totals" },
    { id: 2, filename: generatedName(15), hasAudio: true, audioDurationSecs: 2, transcription: "call the bank" },
    { id: 3, filename: generatedName(18), hasAudio: true, audioDurationSecs: 2, transcription: null, transcriptionStatus: "pending" },
  ],
});

async function openLabels(page: Page) {
  await page.getByRole("button", { name: "Labels", exact: true }).click();
  const popover = page.getByRole("dialog", { name: "Labels" });
  await popover.waitFor();
  return popover;
}

describe("the labels popover", () => {
  it("finds a mixed-case label by a lower-case search and narrows the timeline to it", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    const popover = await openLabels(page);
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).toBe("Search labels");
    await page.keyboard.type("quarterly inv");
    expect(await popover.getByRole("checkbox").allTextContents()).toEqual(["All Labels", "Quarterly Invoices2"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => mock.calls("list_timeline_window")).toHaveLength(2);
    expect((await mock.calls("list_timeline_window"))[1].args.filter).toMatchObject({ labelId: 2, labelIds: [2] });
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBe(2);
    expect(await popover.getByText("1 active").count()).toBe(1);

    // Enter on row 0 clears the whole selection.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBeGreaterThan(2);
    await page.keyboard.press("Escape");
    await expect.poll(() => popover.count()).toBe(0);
    await expect.poll(() => focusedIsFilmstrip(page)).toBe(true);
  });

  it("never shows moments of the previous filter when a paging answer arrives after the change", async () => {
    const open = await suite.open({ seed: { ...seed(), frames: { count: 10_000 } } });
    const { page, mock } = open;
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBeGreaterThan(5);
    await mock.holdNext("list_timeline_window");
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Home");
    await expect.poll(() => mock.heldCount("list_timeline_window")).toBe(1);
    const popover = await openLabels(page);
    await popover.getByRole("checkbox", { name: /^Research/ }).click();
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBe(1);
    await mock.release("list_timeline_window");
    await page.waitForTimeout(200);
    const names = await page.locator(".vx-filmstrip-cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("data-frame-filename")));
    expect(names).toEqual([generatedName(20)]);
  });

  it("creates, edits and deletes labels through the editor and the confirmation", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    let popover = await openLabels(page);
    await popover.getByRole("button", { name: "New Label…" }).click();
    const editor = page.getByRole("dialog", { name: "New Label" });
    await editor.waitFor();
    expect(await editor.getByRole("button", { name: "Create" }).isDisabled()).toBe(true);
    expect(await editor.getByRole("radio", { name: "Coral Red" }).getAttribute("aria-checked")).toBe("true");
    await page.keyboard.type("Receipts");
    await editor.getByRole("radio", { name: "Cyan" }).click();
    await editor.getByRole("textbox", { name: "Label name" }).press("Enter");
    await expect.poll(() => toast(page).textContent()).toBe("Created “Receipts”");
    expect((await mock.calls("create_label"))[0].args).toEqual({ name: "Receipts", color: "#00BCD4" });
    expect(await mock.calls("assign_label")).toEqual([]);

    popover = await openLabels(page);
    await popover.getByRole("checkbox", { name: /^Travel/ }).hover();
    await popover.getByRole("button", { name: "Edit label Travel" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Label" });
    await edit.getByRole("textbox", { name: "Label name" }).fill("Trips");
    await edit.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Updated “Trips”");

    popover = await openLabels(page);
    await popover.getByRole("checkbox", { name: /^Research/ }).hover();
    await popover.getByRole("button", { name: "Delete label Research" }).click();
    const confirm = page.getByRole("alertdialog", { name: 'Delete "Research"?' });
    expect(await confirm.textContent()).toContain("This removes the label from 1 moment(s).");
    await confirm.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Label Deleted");
    popover = await openLabels(page);
    await expect.poll(() => popover.getByRole("checkbox").allTextContents()).toEqual(["All Labels", "Quarterly Invoices2", "Receipts0", "Trips0"]);
  });

  it("creates and tags from the moment's menu, and a retry after a failed tag only tags", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await page.locator(`.vx-filmstrip-cell[data-frame-index="29"]`).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Labels" }).hover();
    await page.getByRole("menuitem", { name: "New Label…" }).click();
    const editor = page.getByRole("dialog", { name: "New Label" });
    await editor.getByText("Will also tag the selected moment.").waitFor();
    await mock.failNext("assign_label", "Archive is not open");
    await editor.getByRole("textbox", { name: "Label name" }).fill("Follow Up");
    await editor.getByRole("button", { name: "Create" }).click();
    await editor.getByRole("alert").getByText("Archive is not open").waitFor();
    await editor.getByRole("button", { name: "Create" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Created & tagged “Follow Up”");
    expect(await mock.calls("create_label")).toHaveLength(1);
    expect((await mock.calls("assign_label")).map((call) => call.args)).toEqual([
      { filename: generatedName(29), labelId: 4 },
      { filename: generatedName(29), labelId: 4 },
    ]);
    await expect.poll(() => page.locator('.vx-filmstrip-cell[data-frame-index="29"] .vx-label-badge').count()).toBe(1);
  });
});

async function openNotes(page: Page) {
  await page.getByRole("button", { name: "Notes", exact: true }).click();
  const popover = page.getByRole("dialog", { name: "Notes" });
  await popover.waitFor();
  return popover;
}

const playing = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll(".vx-play-button")].map((b) => b.getAttribute("aria-label")));

describe("the notes popover", () => {
  it.each([
    { note: { text: "   ", hasAudio: false }, shown: "Voice recording" },
    { note: { text: " \t ", hasAudio: true, transcription: "call the bank" }, shown: "call the bank" },
    { note: { text: "  ", hasAudio: true, transcription: "  " }, shown: "Voice recording" },
  ])("names a note of blanks by what else it has: $shown", async ({ note, shown }) => {
    const open = await suite.open({ seed: { frames: { count: 5 }, notes: [{ id: 1, filename: generatedName(2), ...note }] } });
    const popover = await openNotes(open.page);
    expect(await popover.locator(".vx-note-row .vx-popover-main").allTextContents()).toEqual([shown]);
  });

  it("searches text and transcriptions, narrows to moments with notes and jumps to a note", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    const popover = await openNotes(page);
    expect(await popover.getByRole("checkbox", { name: /Show Moments with Notes/ }).textContent()).toContain("3");
    await page.keyboard.type("BANK");
    await expect.poll(() => popover.locator(".vx-note-row").allTextContents()).toHaveLength(1);
    expect((await popover.locator(".vx-note-row").textContent()) ?? "").toContain("call the bank");
    await page.keyboard.press("Enter");
    await expect.poll(() => selectedName(page)).toBe(generatedName(15));
    await expect.poll(() => popover.count()).toBe(0);
    await expect.poll(() => focusedIsFilmstrip(page)).toBe(true);

    const again = await openNotes(page);
    await again.getByRole("checkbox", { name: /Show Moments with Notes/ }).click();
    await expect.poll(async () => (await mock.calls("list_timeline_window")).at(-1)?.args.filter).toMatchObject({ onlyWithNotes: true });
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBe(3);
  });

  it("plays one voice note at a time and stops when it closes", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    const popover = await openNotes(page);
    const buttons = popover.locator(".vx-play-button");
    await buttons.nth(0).click();
    await expect.poll(() => playing(page)).toEqual(["Stop voice note", "Play voice note"]);
    await buttons.nth(1).click();
    await expect.poll(() => playing(page)).toEqual(["Play voice note", "Stop voice note"]);
    expect((await mock.calls("read_voice_note_wav_data_uri")).map((c) => c.args.noteId)).toEqual([2, 3]);
    await page.keyboard.press("Escape");
    await expect.poll(() => popover.count()).toBe(0);
    const stillPlaying = await page.evaluate(() => [...document.querySelectorAll("audio")].length);
    expect(stillPlaying).toBe(0);
  });

  it("shows a pending transcription in the viewer, and opens the editor to replace it", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    const popover = await openNotes(page);
    const voiceRow = popover.locator(".vx-popover-item", { hasText: "call the bank" });
    await voiceRow.hover();
    await voiceRow.getByRole("button", { name: "Replace voice note" }).click();
    const editor = page.getByRole("dialog", { name: "Replace Voice Note" });
    await editor.getByRole("button", { name: "Start Replacement Recording" }).waitFor();
    await editor.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => editor.count()).toBe(0);

    await selectIndex(page, 18);
    await page.locator(`.vx-filmstrip-cell[data-frame-index="18"] .vx-note-badge`).click();
    const viewer = page.getByRole("dialog", { name: "Note" });
    await viewer.getByText("Transcribing on device…").waitFor();
    expect(await viewer.getByRole("heading", { name: "Voice Note" }).count()).toBe(1);
    expect(await viewer.getByRole("button", { name: "Copy" }).count()).toBe(0);
    expect(await viewer.textContent()).toContain("0:00 / 0:02");
  });
});

describe("the note editor", () => {
  async function newNote(open: OpenedPage) {
    await open.page.locator(".vx-filmstrip-viewport").focus();
    await open.page.keyboard.press("Control+t");
    const editor = open.page.getByRole("dialog", { name: "New Note" });
    await editor.waitFor();
    return editor;
  }

  it("asks before discarding typed text and discards on the second request", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    const editor = await newNote(open);
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe("TEXTAREA");
    await page.keyboard.type("half a thought");
    await page.keyboard.press("Escape");
    await editor.getByText("Discard your unsaved note?").waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => editor.count()).toBe(0);
    expect(await mock.calls("save_text_note")).toEqual([]);
  });

  it("saves with Ctrl+Enter, and closes an unchanged edit at once", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await newNote(open);
    await page.keyboard.type("  follow up on this  ");
    await page.keyboard.press("Control+Enter");
    await expect.poll(() => toast(page).textContent()).toBe("Note Saved");
    expect((await mock.calls("save_text_note"))[0].args).toEqual({ filename: generatedName(29), text: "follow up on this" });

    await selectIndex(page, 8);
    await page.locator(`.vx-filmstrip-cell[data-frame-index="8"]`).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Check the invoice totals" }).hover();
    await page.getByRole("menu", { name: "Check the invoice totals" }).getByRole("menuitem", { name: "Edit" }).click();
    const edit = page.getByRole("dialog", { name: "Edit Note" });
    expect(await edit.getByRole("textbox").inputValue()).toBe("Check the invoice totals");
    await edit.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => edit.count()).toBe(0);
  });

  it("keeps Save Note disabled for a new note without a moment", async () => {
    const open = await suite.open({ seed: { frames: { count: 0 } } });
    const { page } = open;
    const editor = await newNote(open);
    expect(await editor.getByText("Current moment").count()).toBe(1);
    await page.keyboard.type("no moment to hold this");
    expect(await editor.getByRole("button", { name: "Save Note" }).isDisabled()).toBe(true);
  });

  it("counts a recording, saves it, and leaves one note when recorded again twice", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    const editor = await newNote(open);
    await editor.getByRole("tab", { name: "Voice" }).click();
    await editor.getByRole("button", { name: "Start Recording" }).click();
    const pill = editor.getByRole("status");
    await expect.poll(() => pill.textContent()).toBe("Recording 0:00");
    await expect.poll(() => pill.textContent(), { timeout: 5000 }).toBe("Recording 0:01");
    await editor.getByRole("button", { name: "Stop & Save" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Voice Note Saved");
    await editor.getByText(/^Saved · /).waitFor();
    for (const _ of [1, 2]) {
      await editor.getByRole("button", { name: "Record Again" }).click();
      await editor.getByRole("button", { name: "Stop & Save" }).click();
      await expect.poll(() => toast(page).textContent()).toBe("Voice Note Replaced");
      await editor.getByRole("button", { name: "Record Again" }).waitFor();
    }
    const stops = (await mock.calls("stop_voice_recording")).map((call) => call.args);
    expect(stops).toEqual([
      { filename: generatedName(29), replaceNoteId: null },
      { filename: generatedName(29), replaceNoteId: 4 },
      { filename: generatedName(29), replaceNoteId: 4 },
    ]);
    await editor.getByRole("button", { name: "Done" }).click();
    const notes = await openNotes(page);
    expect(await notes.locator(".vx-note-row").count()).toBe(4);
  });

  /** A page with the new-note editor opened on the selected moment by its shortcut. */
  const openNoteEditor = async () => {
    const { page, mock } = await suite.open({ seed: seed() });
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+d");
    return { page, mock, editor: page.getByRole("dialog", { name: "New Note" }) };
  };

  it("cancels a running recording when it closes", async () => {
    const { page, mock, editor } = await openNoteEditor();
    await editor.getByRole("button", { name: "Start Recording" }).click();
    await editor.getByRole("status").waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => editor.count()).toBe(0);
    await expect.poll(() => mock.calls("cancel_voice_recording")).toHaveLength(1);
    expect(await mock.calls("stop_voice_recording")).toEqual([]);
  });

  const leaveVoice: { way: string; leave: (page: Page, editor: ReturnType<Page["getByRole"]>) => Promise<void> }[] = [
    { way: "Escape", leave: (page) => page.keyboard.press("Escape") },
    { way: "Cancel", leave: (_page, editor) => editor.getByRole("button", { name: "Cancel" }).click() },
    { way: "the Text tab", leave: (_page, editor) => editor.getByRole("tab", { name: "Text" }).click() },
  ];
  it.each(leaveVoice)("cancels a recording whose start was still answering when left by $way", async ({ leave }) => {
    const { page, mock, editor } = await openNoteEditor();
    await mock.holdNext("start_voice_recording");
    await editor.getByRole("button", { name: "Start Recording" }).click();
    await expect.poll(() => mock.heldCount("start_voice_recording")).toBe(1);
    await leave(page, editor);
    await mock.release("start_voice_recording");
    await expect.poll(() => mock.calls("cancel_voice_recording")).toHaveLength(1);
    expect(await editor.getByRole("status").count()).toBe(0);

    // The microphone is free again: the next recording starts.
    if ((await editor.count()) === 0) await page.keyboard.press("Control+d");
    else await editor.getByRole("tab", { name: "Voice" }).click();
    await editor.getByRole("button", { name: "Start Recording" }).click();
    await expect.poll(() => editor.getByRole("status").textContent()).toBe("Recording 0:00");
    expect(await editor.getByRole("alert").count()).toBe(0);
  });

  it("saves once however often “Stop & Save” is pressed while the save runs", async () => {
    const { page, mock, editor } = await openNoteEditor();
    await editor.getByRole("button", { name: "Start Recording" }).click();
    await editor.getByRole("status").waitFor();
    await mock.holdNext("stop_voice_recording");
    const stop = editor.getByRole("button", { name: "Stop & Save" });
    await stop.click();
    await expect.poll(() => mock.heldCount("stop_voice_recording")).toBe(1);
    await stop.click({ force: true });
    await mock.release("stop_voice_recording");
    await editor.getByText(/^Saved · /).waitFor();
    await deliverReleased(page);
    expect(await mock.calls("stop_voice_recording")).toHaveLength(1);
    expect(await editor.getByRole("alert").count()).toBe(0);
  });
});
