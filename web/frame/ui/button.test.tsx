// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { Button, buttonVariants } from "./button";

afterEach(cleanup);

describe("Button", () => {
  it("renders the primary style at 2 rem height by default", () => {
    render(<Button>Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.dataset.slot).toBe("button");
    expect(button.dataset.variant).toBe("default");
    expect(button.className).toContain("bg-primary");
    expect(button.className.split(" ")).toContain("h-8");
    expect(button.className).toContain("rounded-none");
  });

  it.each([
    ["xs", "h-6"],
    ["sm", "h-7"],
    ["lg", "h-9"],
    ["icon", "size-8"],
    ["icon-xs", "size-6"],
    ["icon-sm", "size-7"],
    ["icon-lg", "size-9"],
  ] as const)("size %s is %s", (size, expected) => {
    expect(buttonVariants({ size }).split(" ")).toContain(expected);
  });

  it("lets the caller's classes win and passes other properties through", () => {
    render(
      <Button variant="outline" className="h-12 bg-red-500" type="submit" aria-label="Send">
        x
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Send" });
    const classes = button.className.split(" ");
    expect(classes).toContain("h-12");
    expect(classes).not.toContain("h-8");
    expect(classes).toContain("bg-red-500");
    expect(classes).not.toContain("bg-background");
    expect(button.getAttribute("type")).toBe("submit");
  });

  it("styles a link as a button when asked", () => {
    render(
      <Button asChild variant="link">
        <a href="/help">Help</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Help" });
    expect(link.dataset.slot).toBe("button");
    expect(link.className).toContain("text-primary");
  });
});
