import { HelpLayout, HelpLink, List, Section } from "./help/HelpLayout";

export default function HelpExportEcxmlPage() {
  return (
    <HelpLayout heading="Export Thermal Via Guide">
      <Section title="1. What This Tool Does">
        <p>
          Tool &gt; Export thermal via ECXML writes one <code>&lt;board&gt;_thermal_via_&lt;side&gt;.ecxml</code> file
          (side top, bottom or both): a thermal model with one material, &quot;Thermal_via&quot;, and one block for
          every active component, sized from the footprint geometry of the library file.
        </p>
      </Section>
      <Section title="2. Required Inputs">
        <List>
          <li>The board file, for the placements and the board thickness.</li>
          <li>The library file, for the package outlines that give each block its size.</li>
          <li>
            Only active components are exported: those whose part number is in the part library, and those you set
            active by hand.
          </li>
        </List>
      </Section>
      <Section title="3. Geometry Rules">
        <List>
          <li>
            Position: each block sits at its component&apos;s placement, rotated and mirrored as the component is.
          </li>
          <li>Size: the bounding box of the placed footprint.</li>
          <li>Height: the board thickness given in the export dialog.</li>
          <li>Top-side blocks extend in negative Z, into the board; bottom-side blocks extend in positive Z.</li>
          <li>Conductivity: 38 W/mK.</li>
        </List>
      </Section>
      <Section title="4. Export Steps">
        <List>
          <li>Import the board and wait until processing is complete.</li>
          <li>Review the active components in the component table.</li>
          <li>
            Choose Tool &gt; Export thermal via ECXML, pick the side and the board thickness (it starts at the
            board&apos;s current thickness, the one the status bar shows), choose whether to write the material with
            &quot;Include material definition (Thermal_via)&quot;, and export.
          </li>
        </List>
      </Section>
      <Section title="5. Troubleshooting">
        <List>
          <li>No file: check that a board is loaded and that the download notification appeared.</li>
          <li>Missing blocks: components that are not active, or whose part has no footprint, are left out.</li>
          <li>Unexpected Z placement: check the board thickness entered in the dialog and the side chosen.</li>
        </List>
        <p>
          Back to the <HelpLink to="/help">general workflow</HelpLink>.
        </p>
      </Section>
    </HelpLayout>
  );
}
