import { HelpLayout, HelpLink, List, Section } from "./help/HelpLayout";

export default function HelpPartLibraryPage() {
  return (
    <HelpLayout heading="Part Library Guide">
      <Section title="1. What You Can Do">
        <List>
          <li>Search parts by part number, vendor code or description.</li>
          <li>Import parts from Excel and export the library to Excel.</li>
          <li>Save the import template.</li>
          <li>Add, edit and delete parts.</li>
          <li>Choose each part&apos;s material and attach a thermal model file.</li>
        </List>
      </Section>
      <Section title="2. Toolbar Actions">
        <List>
          <li>
            <strong>Import from Excel</strong>: reads an .xlsx or .xls workbook; a row replaces the part of the same
            part number.
          </li>
          <li>
            <strong>Export Library</strong>: saves every part of the library, whatever the search, as &quot;Part
            Library.xlsx&quot; by default.
          </li>
          <li>
            <strong>Save Template</strong>: saves &quot;Library Template.xlsx&quot;, a workbook with the main columns
            (Part Number, Vendor Code, Description, Power, Rjb, Rjc, Tj Limit, Tc Limit) and an example row; the import
            reads further columns of the same names as the export&apos;s.
          </li>
          <li>
            <strong>Search and Clear</strong>: the list follows the search text shortly after you stop typing, or at
            once on Enter; Clear empties it.
          </li>
        </List>
      </Section>
      <Section title="3. Add / Edit Part">
        <p>
          The part number is required; the other fields (vendor code, description, power, thermal resistances,
          temperature limits, package, height, material, thermal model) are optional. Text is trimmed when the part is
          saved, and an empty field stores no value.
        </p>
      </Section>
      <Section title="4. Table and Pagination">
        <p>
          The table shows the columns Part Number, Vendor Code, Description, Power (W), Rjb, Rjc, Material, Tj Limit and
          Model of each part, with edit and delete actions per row; the other fields show in the edit dialog. Choose 25,
          50 or 100 rows per page and move between pages below the table.
        </p>
      </Section>
      <Section title="5. Troubleshooting">
        <List>
          <li>
            Import failed: the alert names the workbook and says why; check that the sheet has a Part Number column.
            After an import the message lists the rows it skipped.
          </li>
          <li>Model upload failed: the alert names the file and says why it could not be stored.</li>
          <li>No rows: clear the search text.</li>
        </List>
        <p>
          See also the <HelpLink to="/help/material-library">Material Library guide</HelpLink>.
        </p>
      </Section>
    </HelpLayout>
  );
}
