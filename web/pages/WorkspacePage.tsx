import { AppShell } from "@/frame/AppShell";

export default function WorkspacePage() {
  return (
    <AppShell menubarProps={{ onNew: () => window.location.reload() }}>
      <div data-page="workspace">
        <h1>Workspace</h1>
      </div>
    </AppShell>
  );
}
