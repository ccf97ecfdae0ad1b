import type { ComponentType } from "react";
import { CheckIcon, FlameIcon, LayersIcon, ZapIcon } from "lucide-react";
import { Button } from "@/frame/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/frame/ui/dropdown-menu";
import type { ColorMode } from "./power";

export const COLOR_MODES: readonly { value: ColorMode; label: string; Icon: ComponentType<{ className?: string }> }[] =
  [
    { value: "side", label: "Top/Bottom", Icon: LayersIcon },
    { value: "power", label: "Power", Icon: FlameIcon },
    { value: "powerDensity", label: "Power Density", Icon: ZapIcon },
  ];

export interface ColorModeMenuProps {
  mode: ColorMode;
  onChange: (mode: ColorMode) => void;
}

export function ColorModeMenu({ mode, onChange }: ColorModeMenuProps) {
  const current = COLOR_MODES.find((m) => m.value === mode) ?? COLOR_MODES[0];
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="xs" data-testid="color-mode-trigger">
          <current.Icon />
          {current.label}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="w-40">
        <DropdownMenuLabel>Color Mode</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {COLOR_MODES.map(({ value, label, Icon }) => (
          <DropdownMenuItem key={value} onSelect={() => onChange(value)}>
            <CheckIcon className={value === current.value ? "opacity-100" : "opacity-0"} />
            <Icon />
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
