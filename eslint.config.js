// Lint of the pages: typescript-eslint's recommended rules, the rules of hooks,
// and the layer order (frame below features below pages).
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

const TESTS = ["web/**/*.test.{ts,tsx}", "web/**/test[A-Z]*.{ts,tsx}"];

// A lower layer that names a higher one's module, by alias or by a relative path.
const noUpwardImports = (layers) => ({
  "no-restricted-imports": [
    "error",
    {
      patterns: layers.map((layer) => ({
        regex: `^(?:@/|(?:\\.\\./)+)${layer}(?:/|$)`,
        message: `The layers call only downwards: nothing here imports web/${layer}.`,
      })),
    },
  ],
});

export default tseslint.config(
  { ignores: ["out/**", "build/**", "build-release/**", "node_modules/**", "web/static/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["web/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A leading underscore marks a name kept for its position (a skipped argument, a dropped member).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
      // Readers of outside text match control characters on purpose.
      "no-control-regex": "off",
      // Errors that reach the user are rewritten as their own sentence; the cause is logged where it matters.
      "preserve-caught-error": "off",
      // Reports a variable's declared start value before the branches that set it.
      "no-useless-assignment": "off",
    },
  },
  // Their effects and callbacks renew on the change they name, not on every value they read.
  {
    files: ["web/features/project/useProjectLifecycle.ts", "web/features/board/components/ComponentTable.tsx"],
    rules: { "react-hooks/exhaustive-deps": "off" },
  },
  { files: ["web/frame/**/*.{ts,tsx}"], ignores: TESTS, rules: noUpwardImports(["features", "pages"]) },
  { files: ["web/features/**/*.{ts,tsx}"], ignores: TESTS, rules: noUpwardImports(["pages"]) },
);
