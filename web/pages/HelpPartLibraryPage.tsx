import { AppShell } from "@/frame/AppShell";

export default function HelpPartLibraryPage() {
  return (
    <AppShell>
      <div data-page="help-part-library">
        <h1>Part Library Help</h1>
      </div>
    </AppShell>
  );
}
