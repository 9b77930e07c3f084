// Native listeners for the cases React's own cannot serve: wheel handlers that must prevent the
// default (React attaches wheel listeners as passive), and presses seen in the capture phase
// before any other handler. Every such listener goes through this one helper.
import { useEffect, useRef, type RefObject } from "react";

type Target = RefObject<HTMLElement | null> | Window | Document;

export interface NativeListenerOptions {
  /** Capture phase: seen before the handlers of the element the event is aimed at. */
  capture?: boolean;
  /** Off for handlers that prevent the default. */
  passive?: boolean;
  /** Attached only while true. */
  enabled?: boolean;
}

export function useNativeListener<K extends keyof HTMLElementEventMap & keyof WindowEventMap>(
  target: Target,
  type: K,
  handler: (event: HTMLElementEventMap[K]) => void,
  options: NativeListenerOptions = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  const { capture = false, passive = false, enabled = true } = options;
  useEffect(() => {
    const element: EventTarget | null = "current" in target ? target.current : target;
    if (!element || !enabled) return;
    const listener = (event: Event) => latest.current(event as HTMLElementEventMap[K]);
    element.addEventListener(type, listener, { capture, passive });
    return () => element.removeEventListener(type, listener, { capture });
  }, [target, type, capture, passive, enabled]);
}

/** True when the element takes typed text itself. */
export function isEditable(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (element as HTMLElement).isContentEditable;
}
