import { useEffect, useSyncExternalStore } from "react";
import { useShell } from "../shell/useShell";
import type { PlayerOwner, PlayerState } from "./voicePlayer";

/** The player's state for a view, released when the view goes. */
export function useVoicePlayer(owner: PlayerOwner): PlayerState {
  const { voice } = useShell();
  useEffect(() => () => voice.release(owner), [voice, owner]);
  return useSyncExternalStore(voice.subscribe, voice.getState);
}
