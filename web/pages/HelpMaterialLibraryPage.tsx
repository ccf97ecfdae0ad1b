import { HelpLayout, HelpLink, List, Section } from "./help/HelpLayout";

export default function HelpMaterialLibraryPage() {
  return (
    <HelpLayout heading="Material Library Guide">
      <Section title="1. What You Can Do">
        <p>
          Keep the materials that parts and exports refer to: list and search them, add new ones, edit and delete them.
        </p>
      </Section>
      <Section title="2. Search and List">
        <p>
          Search Material filters the list by name and notes as you type. The columns are Name, k (thermal
          conductivity), Density, Cp (specific heat), Emissivity and Notes. An isotropic material shows a single
          conductivity; a bidirectional one shows horizontal/vertical, for example 38/10.
        </p>
      </Section>
      <Section title="3. Add / Edit Material">
        <p>
          The name is required, and the conductivity the type asks for; Density, Cp and Emissivity left empty are stored
          as 0. Choose the Conductivity Type: Isotropic disables the k Horizontal and k Vertical inputs, Bidirectional
          disables k Isotropic. Saving checks the fields first and names a missing conductivity (&quot;k Isotropic is
          required&quot;, &quot;k Horizontal and k Vertical are required&quot;).
        </p>
      </Section>
      <Section title="4. Row Actions">
        <List>
          <li>Edit opens the material in the dialog.</li>
          <li>
            Delete removes it after you confirm. The four reference materials (TIM-3, TIM-6, Via-3810 and Typical
            Plastic Package) come back with their reference values at the next start; any other material stays deleted.
          </li>
          <li>Long notes are cut in the table; hover them to read the full text.</li>
        </List>
      </Section>
      <Section title="5. Troubleshooting">
        <List>
          <li>Save refused: an alert names what is missing (the name or a conductivity).</li>
          <li>A material is missing from the part dialog: reload the part library page after adding it.</li>
        </List>
        <p>
          Back to the <HelpLink to="/help/part-library">Part Library guide</HelpLink>.
        </p>
      </Section>
    </HelpLayout>
  );
}
