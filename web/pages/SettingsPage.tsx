export default function SettingsPage() {
  return (
    <main data-page="settings">
      <h1>Settings</h1>
    </main>
  );
}
