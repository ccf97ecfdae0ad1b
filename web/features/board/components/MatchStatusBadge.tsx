import { Badge } from "@/frame/ui/badge";
import { cn } from "@/frame/ui/cn";
import type { PcbPart } from "../model";

const LOOKS = {
  manual: { label: "Manual", className: "bg-blue-100 text-blue-800 border-blue-200" },
  matched: { label: "Matched", className: "bg-green-100 text-green-800 border-green-200" },
  unmatched: { label: "Unmatched", className: "bg-gray-100 text-gray-700 border-gray-200" },
} as const;

/** How the part was matched against the library. */
export function MatchStatusBadge({ part }: { part?: PcbPart | null }) {
  const status = part?.match?.status;
  const look = status === "manual" || status === "matched" ? LOOKS[status] : LOOKS.unmatched;
  return (
    <Badge
      variant="outline"
      data-status={status === "manual" || status === "matched" ? status : "unmatched"}
      className={cn(look.className)}
    >
      {look.label}
    </Badge>
  );
}
