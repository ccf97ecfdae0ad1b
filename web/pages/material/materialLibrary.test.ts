import { describe, expect, it } from "vitest";
import type { Material } from "@/frame/records";
import {
  conductivityText,
  emptyMaterialForm,
  filterMaterials,
  formFromMaterial,
  MATERIAL_NUMBER_RULES,
  materialFieldError,
  materialToSave,
  switchMode,
  type MaterialForm,
} from "./materialLibrary";

const material = (over: Partial<Material>): Material => ({
  id: 1,
  name: "M",
  thermalConductivity: 1,
  thermalConductivityHorizontal: null,
  thermalConductivityVertical: null,
  density: 1,
  specificHeat: 1,
  emissivity: 0.5,
  notes: null,
  createdAt: "",
  updatedAt: "",
  ...over,
});
const form = (over: Partial<MaterialForm>): MaterialForm => ({ ...emptyMaterialForm(), name: "M", ...over });

describe("k column", () => {
  it.each([
    [385, 385, 385, "385"],
    [38, 38, 10, "38/10"],
    [0.3, null, null, "0.3"],
    [5, 5, null, "5"],
    [5, 7, null, "7/5"],
  ])("k %j, horizontal %j, vertical %j shows %j", (k, h, v, text) => {
    expect(
      conductivityText(
        material({ thermalConductivity: k, thermalConductivityHorizontal: h, thermalConductivityVertical: v }),
      ),
    ).toBe(text);
  });
});

describe("page filter", () => {
  const list = [
    material({ id: 1, name: "TIM-3", notes: null }),
    material({ id: 2, name: "TIM-6" }),
    material({ id: 3, name: "Copper", notes: "Plain reference" }),
    material({ id: 4, name: "Glue", notes: "Like a tim pad" }),
  ];
  it.each([
    ["tim", ["TIM-3", "TIM-6", "Glue"]],
    ["  REFERENCE ", ["Copper"]],
    ["", ["TIM-3", "TIM-6", "Copper", "Glue"]],
    ["nothing", []],
  ])("%j shows %j", (q, names) => {
    expect(filterMaterials(list, q).map((m) => m.name)).toEqual(names);
  });
});

describe("conductivity tabs", () => {
  it.each([
    [
      "to isotropic copies k into both",
      form({
        conductivityMode: "bidirectional",
        thermalConductivity: "5",
        thermalConductivityHorizontal: "38",
        thermalConductivityVertical: "10",
      }),
      "isotropic",
      ["5", "5"],
    ],
    [
      "to bidirectional fills only empty ones",
      form({ thermalConductivity: "5", thermalConductivityHorizontal: "", thermalConductivityVertical: "10" }),
      "bidirectional",
      ["5", "10"],
    ],
    [
      "the same tab changes nothing",
      form({ thermalConductivity: "5", thermalConductivityHorizontal: "1", thermalConductivityVertical: "2" }),
      "isotropic",
      ["1", "2"],
    ],
  ] as const)("%s", (_name, before, mode, [h, v]) => {
    const after = switchMode(before, mode);
    expect(after.conductivityMode).toBe(mode);
    expect([after.thermalConductivityHorizontal, after.thermalConductivityVertical]).toEqual([h, v]);
  });
});

describe("edit fill", () => {
  it.each([
    [
      "Copper opens isotropic",
      material({ thermalConductivity: 385, thermalConductivityHorizontal: 385, thermalConductivityVertical: 385 }),
      "isotropic",
      ["385", "385", "385"],
    ],
    [
      "Via-3810 opens bidirectional",
      material({ thermalConductivity: 38, thermalConductivityHorizontal: 38, thermalConductivityVertical: 10 }),
      "bidirectional",
      ["38", "38", "10"],
    ],
    ["missing directional values take k", material({ thermalConductivity: 2 }), "isotropic", ["2", "2", "2"]],
  ] as const)("%s", (_name, m, mode, texts) => {
    const f = formFromMaterial(m);
    expect(f.conductivityMode).toBe(mode);
    expect([f.thermalConductivity, f.thermalConductivityHorizontal, f.thermalConductivityVertical]).toEqual(texts);
    expect(f.notes).toBe("");
    expect(f.id).toBe(1);
  });
});

describe("save values", () => {
  it.each([
    ["blank name", form({ name: "  ", thermalConductivity: "1" }), "Material name is required"],
    ["isotropic without k", form({ thermalConductivity: "" }), "k Isotropic is required"],
    [
      "bidirectional without vertical",
      form({ conductivityMode: "bidirectional", thermalConductivityHorizontal: "3" }),
      "k Horizontal and k Vertical are required",
    ],
  ])("%s: %s", (_name, f, error) => {
    expect(materialToSave(f)).toEqual({ error });
  });

  it.each([
    [
      "bidirectional 38/10 with k empty",
      form({
        conductivityMode: "bidirectional",
        thermalConductivityHorizontal: "38",
        thermalConductivityVertical: "10",
      }),
      { thermalConductivity: 38, thermalConductivityHorizontal: 38, thermalConductivityVertical: 10 },
    ],
    [
      "bidirectional with k given keeps k",
      form({
        conductivityMode: "bidirectional",
        thermalConductivity: "20",
        thermalConductivityHorizontal: "38",
        thermalConductivityVertical: "10",
      }),
      { thermalConductivity: 20, thermalConductivityHorizontal: 38, thermalConductivityVertical: 10 },
    ],
    [
      "isotropic ignores stale directional texts",
      form({ thermalConductivity: "1.5", thermalConductivityHorizontal: "9", thermalConductivityVertical: "9" }),
      { thermalConductivity: 1.5, thermalConductivityHorizontal: 1.5, thermalConductivityVertical: 1.5 },
    ],
  ])("%s", (_name, f, expected) => {
    const result = materialToSave(f);
    expect(result).toHaveProperty("input");
    if ("input" in result) expect(result.input).toMatchObject(expected);
  });

  it("empty numbers are sent as 0, name and notes trimmed, the id kept when editing", () => {
    const result = materialToSave(form({ id: 9, name: " New ", thermalConductivity: "1", notes: "  n  " }));
    expect(result).toEqual({
      input: {
        name: "New",
        thermalConductivity: 1,
        thermalConductivityHorizontal: 1,
        thermalConductivityVertical: 1,
        density: 0,
        specificHeat: 0,
        emissivity: 0,
        notes: "n",
        id: 9,
      },
    });
  });
});

describe("the dialog's number fields", () => {
  it.each([
    ["a decimal comma", { density: "1,5" }, { density: 1.5 }],
    [
      "the field's unit",
      { thermalConductivity: "0.3 W/m.K", specificHeat: "900 J/kg.K" },
      { thermalConductivity: 0.3, specificHeat: 900 },
    ],
    ["blanks around the number", { emissivity: " 0.855 " }, { emissivity: 0.855 }],
    ["an empty density as before", { density: "" }, { density: 0 }],
  ])("read %s", (_name, typed, expected) => {
    const result = materialToSave(form({ thermalConductivity: "1", ...typed }));
    expect("input" in result && result.input).toMatchObject(expected);
  });

  it.each([
    ["text", { density: "abc" }, "Density: Enter a number"],
    ["a negative conductivity", { thermalConductivity: "-1" }, "k Isotropic: Must not be negative."],
    ["an emissivity over 1", { emissivity: "1.2" }, "Emissivity: Must be at most 1."],
    ["a unit of another kind", { specificHeat: "900 W" }, "Specific Heat: Enter a number"],
  ])("refuse %s, naming the field", (_name, typed, error) => {
    const f = form({ thermalConductivity: "1", ...typed });
    const result = materialToSave(f);
    expect("error" in result && result.error).toContain(error);
    const key = Object.keys(typed)[0] as keyof typeof MATERIAL_NUMBER_RULES;
    expect(materialFieldError(f, key)).not.toBeNull();
  });

  it("ignores the disabled fields of the other conductivity type", () => {
    expect(
      materialFieldError(form({ thermalConductivityHorizontal: "abc" }), "thermalConductivityHorizontal"),
    ).not.toBeNull();
    expect("input" in materialToSave(form({ thermalConductivity: "1", thermalConductivityHorizontal: "abc" }))).toBe(
      true,
    );
  });
});
