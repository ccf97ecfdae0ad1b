// The part library's table: its columns and widths, and a row per part with its
// model link and its Edit and Delete buttons.
import { DownloadIcon } from "lucide-react";
import type { PartRecord } from "@/frame/commands";
import { TableCell, TableRow } from "@/frame/ui/table";
import { LibraryTable, RowActions, TextCell, type LibraryColumn } from "./LibraryTable";
import { ModelLink } from "./partActions";

// Fixed widths for the short columns; the texts share the rest, so a long
// text is cut instead of pushing the Actions column out of the window.
const COLUMNS: LibraryColumn[] = [
  { name: "Part Number", width: "18%" },
  { name: "Vendor Code", width: "12%" },
  { name: "Description" },
  { name: "Power (W)", width: "5.5rem" },
  { name: "Rjb", width: "4.5rem" },
  { name: "Rjc", width: "4.5rem" },
  { name: "Material", width: "12%" },
  { name: "Tj Limit", width: "5rem" },
  { name: "Model", width: "3.5rem" },
  { name: "Actions", width: "5rem" },
];

export function PartTable({
  parts,
  storeDir,
  onEdit,
  onDelete,
}: {
  parts: readonly PartRecord[];
  storeDir: string | null;
  onEdit: (part: PartRecord) => void;
  onDelete: (partNumber: string) => void;
}) {
  return (
    <LibraryTable columns={COLUMNS} rows={parts} empty="No parts found." fixed slot="library-table">
      {(p) => (
        <TableRow key={p.id} data-part={p.partNumber}>
          <TextCell text={p.partNumber} className="font-medium" />
          <TextCell text={p.vendorCode} />
          <TextCell text={p.description} />
          <TextCell text={p.power} />
          <TextCell text={p.rjb} />
          <TextCell text={p.rjc} />
          <TextCell text={p.materialName} />
          <TextCell text={p.tjLimit} />
          <TableCell>
            {p.thermalModelPath && (
              <ModelLink path={p.thermalModelPath} storeDir={storeDir} className="inline-flex text-primary">
                <DownloadIcon className="size-4" aria-hidden="true" />
              </ModelLink>
            )}
          </TableCell>
          <RowActions slot="library-actions" onEdit={() => onEdit(p)} onDelete={() => onDelete(p.partNumber)} />
        </TableRow>
      )}
    </LibraryTable>
  );
}
