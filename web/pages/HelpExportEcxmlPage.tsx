export default function HelpExportEcxmlPage() {
  return (
    <main data-page="help-export-ecxml">
      <h1>Export ECXML</h1>
    </main>
  );
}
