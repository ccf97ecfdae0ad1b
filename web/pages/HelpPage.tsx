import { VIEW_2D_CONTROLS, VIEW_3D_CONTROLS } from "@/features/preview/viewControls";
import { ControlsTable, HelpLayout, HelpLink, List, Section, Sub } from "./help/HelpLayout";

export default function HelpPage() {
  return (
    <HelpLayout heading="Corvadel User Guide">
      <p className="mb-2 text-muted-foreground">
        The guide is spread over several pages: choose one in the Sections list on the left.
      </p>
      <p className="mb-4">
        Corvadel reads a printed-circuit board from ECAD, either as an IDF 3.0 board and library file pair or as an
        ODB++ archive, fills in each component&apos;s thermal data from your part library, lets you check the board in
        2D and 3D, and exports clean data for thermal simulation.
      </p>
      <Section title="1. Introduction">
        <p>
          Corvadel turns IDF board and library files (<code>.emn</code> and <code>.emp</code>) into clean,
          simulation-ready data: the board outline, drilled holes and thickness, and every placed component with its
          footprint, height and power.
        </p>
        <List>
          <li>Saves time: no manual clean-up of ECAD exports before a thermal model is built.</li>
          <li>One part library: power, thermal resistances and limits are kept once and reused on every board.</li>
          <li>Faster import into the simulation tool: cleaned IDF, ECXML and an Excel power list are ready to load.</li>
          <li>Thermal data is filled in automatically for every part found in the library.</li>
          <li>Visual checks: the 2D and 3D views show what will be exported before you export it.</li>
        </List>
      </Section>
      <Section title="2. Getting Started">
        <Sub title="Export Availability by Import Type">
          <List>
            <li>
              After an IDF import: Export IDF (cleaned IDF package), Export ECXML (the cleaned board), Export thermal
              via ECXML and Export thermal pad ECXML, the Excel power list and the STEP solid.
            </li>
            <li>
              After an ODB++ import: the same exports, and in addition Export ODB++, which writes the archive again with
              the thermal attributes of the library parts. Export ODB++ is available on the board page while the
              imported archive is held.
            </li>
          </List>
        </Sub>
        <Sub title="Steps">
          <p>
            <strong>Step 1: Import Files.</strong> IDF: choose File &gt; Import IDF... and pick the board file (
            <code>.emn</code>); the library file (<code>.emp</code>) of the same name beside it is read with it. When
            there is none but the folder holds another <code>.emp</code> file, the program asks you to choose the
            library file there. Without one the board still imports, but the parts have no 3D geometry. ODB++: choose
            File &gt; Import ODB++... and pick the package archive (<code>.zip</code>, <code>.tgz</code> or{" "}
            <code>.tar.gz</code>).
          </p>
          <p>
            <strong>Step 2: Review and Configure.</strong> Check the board in the preview, the component table and the
            statistics in the status bar (size, thickness, component count, mapped parts and total heat). Drilled holes
            are always written to the cleaned IDF package, together with the board outline. To override the board
            thickness, set it in the PCB Stackup Editor.
          </p>
          <p>
            <strong>Step 3: Component Management.</strong> Search the table by reference designator or part number, sort
            the part-number groups by part number or by power, show only the active components with the filter button (a
            component is active when its part is in the library, or when you set it active by hand in the table or the
            details panel), and edit a component&apos;s power or its part&apos;s thermal data in the details panel below
            the table.
          </p>
          <p>
            <strong>Step 4: Export.</strong> Tool &gt; Export IDF downloads the cleaned IDF package, a ZIP holding the
            cleaned board file and library file with the active components and their power. Tool &gt; Export ECXML
            writes the cleaned board as an ECXML thermal model (<code>&lt;board&gt;_cleaned.ecxml</code>) at once,
            without a dialog; Export thermal via ECXML and Export thermal pad ECXML ask for the side and the thicknesses
            first. See the <HelpLink to="/help/export-ecxml">Export Thermal Via guide</HelpLink>, the{" "}
            <HelpLink to="/help/part-library">Part Library guide</HelpLink> and the{" "}
            <HelpLink to="/help/material-library">Material Library guide</HelpLink>.
          </p>
        </Sub>
        <Sub title="PCB Stackup Editor">
          <p>
            Tool &gt; PCB Stackup Editor... lists the board&apos;s layers with their thickness, material and copper
            cover. Your edits are stored with the project when it is saved.
          </p>
        </Sub>
      </Section>
      <Section title="3. Controls & Shortcuts">
        <p className="text-muted-foreground">
          The 3D view lists the same controls in its help box at the top left; press its &quot;?&quot; to show it again
          after hiding it.
        </p>
        <ControlsTable caption="2D Viewer" rows={VIEW_2D_CONTROLS} />
        <ControlsTable caption="3D Viewer" rows={VIEW_3D_CONTROLS} />
      </Section>
      <Section title="4. Troubleshooting">
        <Sub title="File Loading Slow?">
          <p>Large files are read in a background worker. Wait for the progress bar to finish.</p>
        </Sub>
        <Sub title="Missing Components?">
          <p>
            The library file must match the board file. A component whose part is missing from the library file has no
            footprint outline and no height: the 2D view draws it as a 2 mm square at its place, and the 3D view as a
            small 2 × 2 mm box. Such placeholders show which parts the library file lacks.
          </p>
        </Sub>
        <Sub title="Rendering Issues">
          <p>Switch between 2D and 3D. The 2D view is the faster one for very large boards.</p>
        </Sub>
      </Section>
    </HelpLayout>
  );
}
