import { describe, expect, it } from "vitest";
import { canonicalPagePath, pathForFullLoad } from "./routes";

describe("page paths", () => {
  it.each([
    ["/", "/", "/"],
    ["/library", "/library", "/library"],
    ["/library/", "/library", "/library"],
    ["/library.html", "/library", "/library"],
    ["/index.html", "/", "/"],
    ["/help/part-library.html", "/help/part-library", "/help/part-library"],
    ["/404.html", "/404", "/404"],
    ["/no/such/page", "/no/such/page", "/"],
  ])("%s is the route %s and loads as %s", (path, canonical, loaded) => {
    expect(canonicalPagePath(path)).toBe(canonical);
    expect(pathForFullLoad(path)).toBe(loaded);
  });
});
