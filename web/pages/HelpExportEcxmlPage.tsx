import { AppShell } from "@/frame/AppShell";

export default function HelpExportEcxmlPage() {
  return (
    <AppShell>
      <div data-page="help-export-ecxml">
        <h1>Export ECXML</h1>
      </div>
    </AppShell>
  );
}
