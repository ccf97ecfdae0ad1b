import { AppShell } from "@/frame/AppShell";

export default function HelpMaterialLibraryPage() {
  return (
    <AppShell>
      <div data-page="help-material-library">
        <h1>Material Library Help</h1>
      </div>
    </AppShell>
  );
}
