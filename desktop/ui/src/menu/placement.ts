// Where the moment's context menu and its submenus go so that they stay inside the window.

const EDGE = 8;
const SUBMENU_WIDTH = 216;

/** The menu at the pointer, moved in from the right and bottom edges once its size is known. */
export function placeMenu(
  x: number,
  y: number,
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(EDGE, Math.min(x, window.width - menu.width - EDGE)),
    top: Math.max(EDGE, Math.min(y, window.height - menu.height - EDGE)),
  };
}

/** Submenus open to the left when there is no room for them on the right. */
export function submenusOpenLeft(menuLeft: number, menuWidth: number, windowWidth: number): boolean {
  return menuLeft + menuWidth + SUBMENU_WIDTH > windowWidth - EDGE;
}

/** How far a submenu moves up so that its bottom stays inside, never above the window's top. */
export function submenuLift(top: number, height: number, windowHeight: number): number {
  const overflow = top + height - (windowHeight - EDGE);
  if (overflow <= 0) return 0;
  return Math.min(overflow, Math.max(0, top - EDGE));
}
