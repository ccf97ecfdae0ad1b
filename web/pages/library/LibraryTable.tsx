// The table both library pages list their records in (parts, materials): the
// column heads, a line saying when there is nothing to list, the rows, and a
// row's Edit and Delete buttons.
import type { ReactNode } from "react";
import { PencilIcon, Trash2Icon } from "lucide-react";
import { Button } from "@/frame/ui/button";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/frame/ui/table";
import { cn } from "@/frame/ui/cn";

export interface LibraryColumn {
  name: string;
  /** Only in a fixed layout: the column's width; without one it shares the rest. */
  width?: string;
  className?: string;
}

/**
 * `fixed` lays the columns out by their widths, so a long text is cut instead of
 * pushing the last column out of the window; its heads then show their whole
 * text on hover, as its cells do (`TextCell`).
 */
export function LibraryTable<T>({
  columns,
  rows,
  empty,
  fixed = false,
  slot,
  children,
}: {
  columns: LibraryColumn[];
  rows: readonly T[];
  empty: string;
  fixed?: boolean;
  slot?: string;
  children: (row: T) => ReactNode;
}) {
  return (
    <Table className={fixed ? "table-fixed" : undefined} {...(slot === undefined ? {} : { "data-slot": slot })}>
      {fixed && (
        <colgroup>
          {columns.map((c) => (
            <col key={c.name} style={c.width === undefined ? undefined : { width: c.width }} />
          ))}
        </colgroup>
      )}
      <TableHeader>
        <TableRow>
          {columns.map((c) => (
            <TableHead key={c.name} className={cn(fixed && "truncate", c.className)} title={fixed ? c.name : undefined}>
              {c.name}
            </TableHead>
          ))}
        </TableRow>
      </TableHeader>
      <TableBody>
        {rows.length === 0 ? (
          <TableRow>
            <TableCell colSpan={columns.length} className="text-center text-muted-foreground">
              {empty}
            </TableCell>
          </TableRow>
        ) : (
          rows.map((row) => children(row))
        )}
      </TableBody>
    </Table>
  );
}

/** A table cell that cuts a long text with an ellipsis and shows the whole on hover. */
export function TextCell({ text, className }: { text: string | number | null | undefined; className?: string }) {
  const shown = text === null || text === undefined ? "" : String(text);
  return (
    <TableCell className={cn("truncate", className)} title={shown === "" ? undefined : shown}>
      {shown}
    </TableCell>
  );
}

/** A row's last cell: its Edit and Delete buttons. */
export function RowActions({ slot, onEdit, onDelete }: { slot?: string; onEdit: () => void; onDelete: () => void }) {
  return (
    <TableCell {...(slot === undefined ? {} : { "data-slot": slot })}>
      <div className="flex gap-1">
        <Button size="icon-xs" variant="ghost" title="Edit" onClick={onEdit}>
          <PencilIcon aria-hidden="true" />
        </Button>
        <Button size="icon-xs" variant="ghost" title="Delete" onClick={onDelete}>
          <Trash2Icon className="text-destructive" aria-hidden="true" />
        </Button>
      </div>
    </TableCell>
  );
}
