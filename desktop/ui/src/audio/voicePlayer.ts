// One player for every voice note of the page: one playback at a time, answers of a request
// that a newer one replaced are dropped, and the audio is let go when its view closes.
import { errorText } from "../bridge/transport";

export type PlayerOwner = "popover" | "viewer" | "editor";

export interface PlayerState {
  noteId: number | null;
  owner: PlayerOwner | null;
  playing: boolean;
  position: number;
  /** The audio's own duration once known, else null. */
  duration: number | null;
  error: string | null;
}

const IDLE: PlayerState = { noteId: null, owner: null, playing: false, position: 0, duration: null, error: null };
export const PLAYBACK_FAILED = "Couldn’t play voice note audio.";

export class VoicePlayer {
  private state: PlayerState = IDLE;
  private audio: HTMLAudioElement | null = null;
  private token = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly load: (noteId: number) => Promise<string>) {}

  getState = (): PlayerState => this.state;

  subscribe = (run: () => void): (() => void) => {
    this.listeners.add(run);
    return () => this.listeners.delete(run);
  };

  /**
   * Plays a note for a view, or stops it when that note is the one playing. In the viewer a
   * press on the loaded note pauses and resumes it instead.
   */
  async toggle(noteId: number, owner: PlayerOwner): Promise<void> {
    const s = this.state;
    if (s.noteId === noteId && s.owner === owner && this.audio) {
      if (owner === "viewer") {
        if (s.playing) this.audio.pause();
        else void this.audio.play().catch(() => this.fail(PLAYBACK_FAILED));
        return;
      }
      if (s.playing) {
        this.stop();
        return;
      }
    }
    this.stop();
    const token = ++this.token;
    this.set({ ...IDLE, noteId, owner });
    let uri: string;
    try {
      uri = await this.load(noteId);
    } catch (error) {
      if (token === this.token) this.set({ ...IDLE, owner, error: errorText(error) });
      return;
    }
    if (token !== this.token) return;
    const audio = new Audio(uri);
    this.audio = audio;
    audio.addEventListener("play", () => this.own(audio) && this.set({ ...this.state, playing: true }));
    audio.addEventListener("pause", () => this.own(audio) && this.set({ ...this.state, playing: false }));
    audio.addEventListener("ended", () => this.own(audio) && this.set({ ...this.state, playing: false, position: 0 }));
    audio.addEventListener("timeupdate", () => this.own(audio) && this.set({ ...this.state, position: audio.currentTime }));
    audio.addEventListener("loadedmetadata", () => {
      if (this.own(audio) && Number.isFinite(audio.duration) && audio.duration > 0) this.set({ ...this.state, duration: audio.duration });
    });
    audio.addEventListener("error", () => this.own(audio) && this.fail(PLAYBACK_FAILED));
    audio.play().catch(() => this.own(audio) && this.fail(PLAYBACK_FAILED));
  }

  /** Stops what plays and lets its audio go. */
  stop(): void {
    this.token += 1;
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      audio.pause();
      audio.removeAttribute("src");
      audio.load();
    }
    if (this.state !== IDLE) this.set(IDLE);
  }

  /** A view closing stops its own playback and nobody else's. */
  release(owner: PlayerOwner): void {
    if (this.state.owner === owner) this.stop();
  }

  private own(audio: HTMLAudioElement): boolean {
    return this.audio === audio;
  }

  private fail(error: string): void {
    const owner = this.state.owner;
    this.stop();
    this.set({ ...IDLE, owner, error });
  }

  private set(state: PlayerState): void {
    this.state = state;
    for (const run of [...this.listeners]) run();
  }
}
