import { AppShell } from "@/frame/AppShell";

export default function SettingsPage() {
  return (
    <AppShell menubarProps={{ onNew: () => window.location.reload() }}>
      <div data-page="settings">
        <h1>Settings</h1>
      </div>
    </AppShell>
  );
}
