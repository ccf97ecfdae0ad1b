import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { ColorMode } from "./power";

export interface PowerLegendProps {
  mode: ColorMode;
  powerMin: number;
  powerMax: number;
  powerCount: number;
  densityMin: number;
  densityMax: number;
  densityCount: number;
  onPowerRangeChange: (min: number, max: number) => void;
  onDensityRangeChange: (min: number, max: number) => void;
}

type Edge = "min" | "max";

/** W per mm² on screen as W per cm². */
export function legendFactor(mode: ColorMode): number {
  return mode === "powerDensity" ? 100 : 1;
}

export function formatLegendValue(value: number): string {
  return Number.isFinite(value) ? value.toFixed(3) : "-";
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/** A decimal number as typed; blank reads as 0, anything else as NaN. */
export function readLegendNumber(text: string): number {
  const t = text.trim();
  if (t === "") return 0;
  return DECIMAL.test(t) ? Number(t) : Number.NaN;
}

/** The range a commit stores, in the mode's own unit, or null when refused. */
export function legendCommit(minText: string, maxText: string, factor: number): { min: number; max: number } | null {
  const min = readLegendNumber(minText);
  const max = readLegendNumber(maxText);
  if (!Number.isFinite(min) || !Number.isFinite(max) || !(max > min)) return null;
  return { min: min / factor, max: max / factor };
}

export function PowerLegend(props: PowerLegendProps) {
  const { mode } = props;
  const factor = legendFactor(mode);
  const density = mode === "powerDensity";
  const min = density ? props.densityMin : props.powerMin;
  const max = density ? props.densityMax : props.powerMax;
  const count = density ? props.densityCount : props.powerCount;
  const minShown = formatLegendValue(min * factor);
  const maxShown = formatLegendValue(max * factor);

  const [editing, setEditing] = useState<Edge | null>(null);
  const [minText, setMinText] = useState(minShown);
  const [maxText, setMaxText] = useState(maxShown);
  const closing = useRef(false);

  useEffect(() => {
    setMinText(minShown);
    setMaxText(maxShown);
  }, [minShown, maxShown, mode]);

  const reset = () => {
    setMinText(minShown);
    setMaxText(maxShown);
  };
  const close = () => {
    closing.current = true;
    setEditing(null);
  };
  const commit = () => {
    if (closing.current) return;
    const range = legendCommit(minText, maxText, factor);
    if (range === null) reset();
    else if (density) props.onDensityRangeChange(range.min, range.max);
    else props.onPowerRangeChange(range.min, range.max);
    close();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      reset();
      close();
    }
  };
  const startEdit = (edge: Edge) => {
    closing.current = false;
    setEditing(edge);
  };

  const value = (edge: Edge) => {
    if (count === 0) return <span className="font-mono">N/A</span>;
    const text = edge === "min" ? minText : maxText;
    if (editing === edge) {
      return (
        <input
          autoFocus
          aria-label={edge === "min" ? "Legend minimum" : "Legend maximum"}
          className="w-14 border border-input bg-background px-1 font-mono text-[10px] outline-none"
          value={text}
          onChange={(e) => (edge === "min" ? setMinText : setMaxText)(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={commit}
        />
      );
    }
    return (
      <button
        type="button"
        aria-label={edge === "min" ? "Edit legend minimum" : "Edit legend maximum"}
        className="cursor-pointer font-mono hover:underline"
        onClick={() => startEdit(edge)}
      >
        {text}
      </button>
    );
  };

  return (
    <div
      data-testid="power-legend"
      className="w-24 border border-border bg-white/85 p-1.5 text-[10px] shadow-sm"
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="mb-1 font-medium">{density ? "Power Density (W/cm^2)" : "Power (W)"}</div>
      <div className="flex gap-1.5">
        <div
          aria-hidden
          style={{ width: 12, height: 144, background: "linear-gradient(to top, #2563eb, #f59e0b, #dc2626)" }}
        />
        <div className="flex flex-col justify-between" style={{ height: 144 }}>
          <span data-testid="legend-max">{value("max")}</span>
          <span data-testid="legend-min">{value("min")}</span>
        </div>
      </div>
    </div>
  );
}
