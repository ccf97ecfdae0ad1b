import { AppShell } from "@/frame/AppShell";

export default function HelpPage() {
  return (
    <AppShell>
      <div data-page="help">
        <h1>Help</h1>
      </div>
    </AppShell>
  );
}
