// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { Badge } from "./badge";
import { Card, CardContent, CardFooter } from "./card";
import { Checkbox } from "./checkbox";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuSeparator,
  DropdownMenuShortcut,
  DropdownMenuSub,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "./dropdown-menu";
import { Input } from "./input";
import { Label } from "./label";
import { RadioGroup, RadioGroupItem } from "./radio-group";
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from "./resizable";
import { ScrollArea, ScrollBar } from "./scroll-area";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "./table";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";
import { Tooltip, TooltipContent, TooltipTrigger } from "./tooltip";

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

function slotsOf(ui: ReactElement): Set<string> {
  render(ui);
  return new Set([...document.querySelectorAll("[data-slot]")].map((e) => e.getAttribute("data-slot")!));
}

describe("kit slots", () => {
  it.each<[string, () => ReactElement, string[]]>([
    ["Badge", () => <Badge variant="outline">New</Badge>, ["badge"]],
    [
      "Card",
      () => (
        <Card size="sm">
          <CardContent>a</CardContent>
          <CardFooter>b</CardFooter>
        </Card>
      ),
      ["card", "card-content", "card-footer"],
    ],
    [
      "Table",
      () => (
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>h</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            <TableRow data-state="selected">
              <TableCell>c</TableCell>
            </TableRow>
          </TableBody>
        </Table>
      ),
      ["table-container", "table", "table-header", "table-body", "table-row", "table-head", "table-cell"],
    ],
    [
      "Input and Label",
      () => (
        <>
          <Label htmlFor="x">X</Label>
          <Input id="x" />
        </>
      ),
      ["label", "input"],
    ],
    ["Checkbox", () => <Checkbox defaultChecked />, ["checkbox", "checkbox-indicator"]],
    [
      "RadioGroup",
      () => (
        <RadioGroup defaultValue="a">
          <RadioGroupItem value="a" />
          <RadioGroupItem value="b" />
        </RadioGroup>
      ),
      ["radio-group", "radio-group-item", "radio-group-indicator"],
    ],
    [
      "Tabs",
      () => (
        <Tabs defaultValue="a" orientation="vertical">
          <TabsList variant="line">
            <TabsTrigger value="a">A</TabsTrigger>
          </TabsList>
          <TabsContent value="a">a</TabsContent>
        </Tabs>
      ),
      ["tabs", "tabs-list", "tabs-trigger", "tabs-content"],
    ],
    [
      "ScrollArea",
      () => (
        <ScrollArea type="always">
          <p>long</p>
          <ScrollBar orientation="horizontal" />
        </ScrollArea>
      ),
      // The thumb appears only once the content is measured to overflow, which jsdom never does.
      ["scroll-area", "scroll-area-viewport", "scroll-area-scrollbar"],
    ],
    [
      "Resizable",
      () => (
        <ResizablePanelGroup orientation="vertical">
          <ResizablePanel>a</ResizablePanel>
          <ResizableHandle withHandle />
          <ResizablePanel>b</ResizablePanel>
        </ResizablePanelGroup>
      ),
      ["resizable-panel-group", "resizable-panel", "resizable-handle"],
    ],
    [
      "Tooltip",
      () => (
        <Tooltip open>
          <TooltipTrigger>t</TooltipTrigger>
          <TooltipContent>tip</TooltipContent>
        </Tooltip>
      ),
      ["tooltip-trigger", "tooltip-content"],
    ],
    [
      "Select",
      () => (
        <Select open value="a">
          <SelectTrigger size="sm">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="a">A</SelectItem>
          </SelectContent>
        </Select>
      ),
      ["select-trigger", "select-value", "select-content", "select-item"],
    ],
    [
      "DropdownMenu",
      () => (
        <DropdownMenu open>
          <DropdownMenuTrigger>m</DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuLabel inset>L</DropdownMenuLabel>
            <DropdownMenuGroup>
              <DropdownMenuItem variant="destructive">
                Delete<DropdownMenuShortcut>D</DropdownMenuShortcut>
              </DropdownMenuItem>
            </DropdownMenuGroup>
            <DropdownMenuSeparator />
            <DropdownMenuRadioGroup value="a" />
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>More</DropdownMenuSubTrigger>
            </DropdownMenuSub>
          </DropdownMenuContent>
        </DropdownMenu>
      ),
      [
        "dropdown-menu-trigger",
        "dropdown-menu-content",
        "dropdown-menu-label",
        "dropdown-menu-group",
        "dropdown-menu-item",
        "dropdown-menu-shortcut",
        "dropdown-menu-separator",
        "dropdown-menu-radio-group",
        "dropdown-menu-sub-trigger",
      ],
    ],
  ])("%s marks its rendered parts", (_name, ui, expected) => {
    const slots = slotsOf(ui());
    for (const slot of expected) expect(slots.has(slot), slot).toBe(true);
  });

  it("writes the card size to data-size and keeps every kit corner square", () => {
    render(
      <>
        <Card size="sm" data-testid="card" />
        <Input data-testid="input" />
        <Badge data-testid="badge">b</Badge>
      </>,
    );
    expect(document.querySelector("[data-slot=card]")!.getAttribute("data-size")).toBe("sm");
    for (const slot of ["card", "input", "badge"]) {
      expect(document.querySelector(`[data-slot=${slot}]`)!.className).toContain("rounded-none");
    }
  });
});
