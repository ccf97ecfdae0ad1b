import type { MouseEvent, ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { AppShell } from "@/frame/AppShell";
import { cn } from "@/frame/ui/cn";

export const HELP_PAGES: readonly { path: string; label: string; heading: string }[] = [
  { path: "/help", label: "General Workflow", heading: "Corvadel User Guide" },
  { path: "/help/export-ecxml", label: "Export Thermal Via", heading: "Export Thermal Via Guide" },
  { path: "/help/part-library", label: "Part Library", heading: "Part Library Guide" },
  { path: "/help/material-library", label: "Material Library", heading: "Material Library Guide" },
];

/** The page button a path lights up: exact match only, so sub-pages never light the overview. */
export function currentHelpPath(pathname: string): string | null {
  return HELP_PAGES.find((p) => p.path === pathname)?.path ?? null;
}

export function HelpNav() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const current = currentHelpPath(pathname);
  return (
    <nav data-slot="help-nav" aria-label="Sections" className="flex flex-col gap-1">
      <h2 className="mb-1 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">Sections</h2>
      {HELP_PAGES.map((page) => {
        const active = page.path === current;
        return (
          <button
            key={page.path}
            type="button"
            data-slot="help-nav-item"
            aria-current={active ? "page" : undefined}
            onClick={() => void navigate(page.path)}
            className={cn(
              "flex cursor-pointer items-center justify-between px-2 py-1.5 text-left text-xs hover:bg-accent",
              active && "bg-blue-50 font-medium text-blue-700",
            )}
          >
            {page.label}
            {active && (
              <span data-slot="help-nav-dot" aria-hidden="true" className="size-1.5 rounded-full bg-blue-600" />
            )}
          </button>
        );
      })}
    </nav>
  );
}

/**
 * A link to one of the program's own pages. A plain left click moves inside
 * the window, because a full load would start the pages afresh and drop the
 * board held in the workspace store; modified clicks behave as links do.
 */
export function HelpLink({ to, children }: { to: string; children: ReactNode }) {
  const navigate = useNavigate();
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    void navigate(to);
  };
  return (
    <a href={to} onClick={onClick} className="text-blue-700 underline underline-offset-2">
      {children}
    </a>
  );
}

export function HelpLayout({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <AppShell contentClassName="overflow-y-auto">
      <div data-page="help" className="mx-auto flex w-full max-w-[80rem] flex-col gap-6 p-6 md:flex-row">
        <aside className="md:sticky md:top-0 md:w-[280px] md:shrink-0 md:self-start md:border-r md:border-border md:pr-4">
          <HelpNav />
        </aside>
        <article data-slot="help-text" className="help-prose max-w-[42rem] min-w-0 flex-1 text-sm leading-relaxed">
          <h1 className="mb-4 text-xl font-semibold">{heading}</h1>
          {children}
        </article>
      </div>
    </AppShell>
  );
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6 flex flex-col gap-2">
      <h2 className="mt-2 text-base font-semibold">{title}</h2>
      {children}
    </section>
  );
}

export function Sub({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <h3 className="mt-1 text-sm font-semibold">{title}</h3>
      {children}
    </div>
  );
}

export function ControlsTable({ caption, rows }: { caption: string; rows: readonly (readonly [string, string])[] }) {
  return (
    <table className="my-2 w-full border-collapse text-xs">
      <caption className="mb-1 text-left font-medium">{caption}</caption>
      <thead>
        <tr className="border-b border-border">
          <th className="py-1 text-left font-medium">Action</th>
          <th className="py-1 text-left font-medium">Input</th>
        </tr>
      </thead>
      <tbody>
        {rows.map(([action, input]) => (
          <tr key={action} className="border-b border-border/60">
            <td className="py-1">{action}</td>
            <td className="py-1">
              <kbd className="font-mono">{input}</kbd>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export const List = ({ children }: { children: ReactNode }) => <ul className="ml-5 list-disc space-y-1">{children}</ul>;
