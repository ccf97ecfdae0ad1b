// A board the page cannot draw must not leave the window blank, nor blank
// it again at every start: the error is shown with a way back to an empty
// board, and the project that was being shown stops being the active one.

import { Component, type ErrorInfo, type ReactNode } from "react";
import { addLog, setActiveProjectPath } from "@/frame/commands";
import { Button } from "@/frame/ui/button";
import { errorMessage } from "@/frame/errorText";

export interface BoardErrorBoundaryProps {
  children: ReactNode;
  /** Forgets the active project; the host's command unless a test gives its own. */
  forgetActiveProject?: () => Promise<unknown>;
  log?: (message: string) => void;
  reloadWindow?: () => void;
}

interface State {
  error: Error | null;
}

export class BoardErrorBoundary extends Component<BoardErrorBoundaryProps, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(error, info.componentStack);
    (this.props.log ?? ((m: string) => addLog(m, "error")))(`Board page failed: ${errorMessage(error)}`);
    const forget = this.props.forgetActiveProject ?? (() => setActiveProjectPath(null));
    forget().catch((e: unknown) => console.error(e));
  }

  private readonly backToEmptyBoard = () => {
    const forget = this.props.forgetActiveProject ?? (() => setActiveProjectPath(null));
    // A full reload empties the workspace store, as File > Clear does.
    const reload = this.props.reloadWindow ?? (() => window.location.reload());
    forget().then(reload, reload);
  };

  override render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div
        data-slot="board-error"
        role="alert"
        className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center"
      >
        <div className="text-lg font-semibold">The board could not be shown</div>
        <div className="max-w-xl break-words text-sm text-muted-foreground">{errorMessage(error)}</div>
        <Button onClick={this.backToEmptyBoard}>Back to an empty board</Button>
      </div>
    );
  }
}
