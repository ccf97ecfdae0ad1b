import { createContext, useContext, type ReactNode } from "react";
import type { MenuActionHandler } from "./menuTypes";
import type { StatusBarInput } from "./statusBarItems";
import type { BuiltInToolKey } from "./toolItems";
import type { WindowTitleInput } from "./windowTitle";

/**
 * What the frame needs from the board workspace, filled in by the pages: the
 * frame sits below the features and never reads the board on its own.
 */
export interface FrameBoardBinding {
  /** A hook: the board and library facts the status bar shows, current on every change. */
  useStatusBarInput: () => StatusBarInput;
  /** Stores the number of library parts the status bar read (null when it could not). */
  setLibraryCount: (count: number | null) => void;
  /** A hook: the Tool menu's built-in actions on the board the workspace holds. */
  useBuiltInToolActions: () => Partial<Record<BuiltInToolKey, MenuActionHandler>>;
  /** A hook: what the window's title names (the project or board, and whether it is unsaved). */
  useWindowTitleInput: () => WindowTitleInput;
}

const NO_BOARD_INPUT: StatusBarInput = {
  fileName: null,
  instanceCount: 0,
  mappedCount: 0,
  totalHeatW: 0,
  size: null,
  thickness: null,
  selectedCount: 0,
  viewMode: "2d",
  currentSide: null,
  viewerCoords: null,
  libraryCount: null,
};
const NO_ACTIONS: Partial<Record<BuiltInToolKey, MenuActionHandler>> = {};
const NO_TITLE: WindowTitleInput = { projectPath: null, boardName: null, unsaved: false };

/** A frame without a board: nothing loaded, no built-in actions. */
export const NO_BOARD_BINDING: FrameBoardBinding = {
  useStatusBarInput: () => NO_BOARD_INPUT,
  setLibraryCount: () => undefined,
  useBuiltInToolActions: () => NO_ACTIONS,
  useWindowTitleInput: () => NO_TITLE,
};

const BoardBindingContext = createContext<FrameBoardBinding>(NO_BOARD_BINDING);

export function FrameBoardProvider({ binding, children }: { binding: FrameBoardBinding; children?: ReactNode }) {
  return <BoardBindingContext.Provider value={binding}>{children}</BoardBindingContext.Provider>;
}

export function useFrameBoard(): FrameBoardBinding {
  return useContext(BoardBindingContext);
}
