// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { Dialog, DialogContent, DialogTitle } from "./dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./dropdown-menu";
import { ABOVE_NOTIFICATIONS, NOTIFICATIONS_Z_INDEX, zIndexOf } from "./layers";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./tooltip";

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => undefined;
  Element.prototype.hasPointerCapture ??= () => false;
});
afterEach(cleanup);

const z = (slot: string) => zIndexOf(document.querySelector(`[data-slot="${slot}"]`)!.className);

describe("popups stand above the dialog they open from", () => {
  it.each([
    ["a plain dialog", undefined],
    ["a dialog above the notifications", ABOVE_NOTIFICATIONS],
  ])("%s", (_name, className) => {
    render(
      <TooltipProvider>
        <Dialog open>
          <DialogContent className={className}>
            <DialogTitle>Part</DialogTitle>
            <Select open value="a">
              <SelectTrigger>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="a">Copper</SelectItem>
              </SelectContent>
            </Select>
            <DropdownMenu open>
              <DropdownMenuTrigger>More</DropdownMenuTrigger>
              <DropdownMenuContent>
                <DropdownMenuItem>Item</DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
            <Tooltip open>
              <TooltipTrigger>?</TooltipTrigger>
              <TooltipContent>Help</TooltipContent>
            </Tooltip>
          </DialogContent>
        </Dialog>
      </TooltipProvider>,
    );
    const dialog = z("dialog-content")!;
    if (className !== undefined) expect(dialog).toBeGreaterThan(NOTIFICATIONS_Z_INDEX);
    for (const popup of ["select-content", "dropdown-menu-content", "tooltip-content"]) {
      expect(z(popup), popup).toBeGreaterThan(dialog);
    }
  });
});
