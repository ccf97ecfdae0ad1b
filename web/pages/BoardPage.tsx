import { AppShell } from "@/frame/AppShell";

export default function BoardPage() {
  return (
    <AppShell>
      <div data-page="board">
        <h1>Board</h1>
      </div>
    </AppShell>
  );
}
