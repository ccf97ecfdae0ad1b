import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { isDesktopHost } from "@/frame/commands";
import { modalOpen } from "./escape";
import { AboutDialog } from "./AboutDialog";
import { useFrameBoard } from "./boardBinding";
import type { AppMenubarProps, FileMenuHandler } from "./menuTypes";
import { TitleBar, WINDOW_BUTTONS_WIDTH_CLASS } from "./TitleBar";
import { cn } from "./ui/cn";
import {
  TOOL_ITEMS_AFTER_SEPARATOR,
  TOOL_ITEMS_BEFORE_OPTION,
  resolveToolItem,
  runReported,
  type BuiltInToolKey,
  type ToolItemSpec,
} from "./toolItems";
import { Menubar, MenubarContent, MenubarItem, MenubarMenu, MenubarSeparator, MenubarTrigger } from "./ui/menubar";

export type { AppMenubarProps } from "./menuTypes";

const MENU_CONTENT_CLASS = "w-[180px] min-w-[180px]";

/** The four menus in order, each with the letter that opens it with Alt. */
const MENUS = [
  { value: "file", label: "File", key: "f" },
  { value: "library", label: "Library", key: "l" },
  { value: "tool", label: "Tool", key: "t" },
  { value: "help", label: "Help", key: "h" },
] as const;
type MenuValue = (typeof MENUS)[number]["value"];

/**
 * The menu a key press opens: F10 the first, Alt and a menu's letter that
 * menu (by the key's place too, so other keyboard layouts work). Null for
 * every other key.
 */
export function menuForKey(
  event: Pick<KeyboardEvent, "key" | "code" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey">,
): MenuValue | null {
  if (event.ctrlKey || event.metaKey) return null;
  if (event.key === "F10" && !event.altKey && !event.shiftKey) return MENUS[0].value;
  if (!event.altKey || event.shiftKey) return null;
  const letter = event.key.length === 1 ? event.key.toLowerCase() : "";
  const code = /^Key([A-Z])$/.exec(event.code)?.[1]?.toLowerCase() ?? "";
  return MENUS.find((m) => m.key === letter || m.key === code)?.value ?? null;
}

/** A menu's title with its Alt letter underlined while Alt is held. */
function MenuTitle({ label, underline }: { label: string; underline: boolean }): ReactNode {
  if (!underline) return label;
  return (
    <>
      <span className="underline underline-offset-2">{label[0]}</span>
      {label.slice(1)}
    </>
  );
}

/** Opens the menus from the keyboard and tells whether Alt is held. */
function useMenuKeys(setOpenMenu: (value: MenuValue | "") => void, openMenu: string): boolean {
  const [altHeld, setAltHeld] = useState(false);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // Under a modal dialog the menu bar is inert: an item would act behind
      // the dialog and throw away what was typed in it.
      if (modalOpen()) return;
      if (event.key === "Alt") setAltHeld(true);
      const menu = menuForKey(event);
      if (menu === null) return;
      event.preventDefault();
      // F10 again closes the menus, as on the desktop.
      setOpenMenu(event.key === "F10" && openMenu !== "" ? "" : menu);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === "Alt" || !event.altKey) setAltHeld(false);
    };
    const release = () => setAltHeld(false);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", release);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", release);
    };
  }, [setOpenMenu, openMenu]);
  return altHeld;
}

function FileItem({ label, handler, always = false }: { label: string; handler?: FileMenuHandler; always?: boolean }) {
  return (
    <MenubarItem
      disabled={!always && handler === undefined}
      onSelect={(event) => {
        handler?.(event);
      }}
    >
      {label}
    </MenubarItem>
  );
}

/** The program's main command surface; inside the desktop host also the window's title bar. */
export function AppMenubar(props: AppMenubarProps) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const builtIns = useFrameBoard().useBuiltInToolActions();
  const [aboutOpen, setAboutOpen] = useState(false);
  const [isDesktop, setIsDesktop] = useState(false);
  const [openMenu, setOpenMenu] = useState<string>("");
  const [keyboardOpened, setKeyboardOpened] = useState(false);
  const openFromKeyboard = useCallback((value: string) => {
    setKeyboardOpened(value !== "");
    setOpenMenu(value);
  }, []);
  const altHeld = useMenuKeys(openFromKeyboard, openMenu);

  // A menu opened from the keyboard starts on its first item, so the arrows
  // and Enter work at once.
  useEffect(() => {
    if (!keyboardOpened || openMenu === "") return;
    const frame = requestAnimationFrame(() => {
      document
        .querySelector<HTMLElement>(
          '[data-slot="menubar-content"][data-state="open"] [role="menuitem"]:not([data-disabled])',
        )
        ?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [keyboardOpened, openMenu]);

  useEffect(() => {
    setIsDesktop(isDesktopHost());
  }, []);

  const go = (path: string) => () => {
    void navigate(path);
  };

  const toolItem = (spec: ToolItemSpec) => {
    const builtIn = builtIns[spec.key as BuiltInToolKey];
    const { enabled, action } = resolveToolItem(pathname, props[spec.prop], builtIn, spec.fallsBackHome);
    return (
      <MenubarItem
        key={spec.key}
        data-item={spec.key}
        disabled={!enabled}
        onSelect={() => {
          if (action.kind === "call") runReported(action.handler, "Tool action failed:");
          else if (action.kind === "go-home") void navigate("/");
        }}
      >
        {spec.label}
      </MenubarItem>
    );
  };

  return (
    <header
      data-slot="app-menubar"
      className={cn(
        "flex h-9 shrink-0 items-center border-t border-t-black border-b border-b-border bg-background pl-2 select-none",
        isDesktop && WINDOW_BUTTONS_WIDTH_CLASS,
      )}
    >
      <img
        src="/logo.svg"
        width={20}
        height={20}
        alt="Corvadel logo"
        className="mr-1 size-5 shrink-0"
        draggable={false}
      />
      <Menubar
        className="h-full shrink-0 border-0 bg-transparent"
        value={openMenu}
        onValueChange={(value) => {
          setKeyboardOpened(false);
          setOpenMenu(value);
        }}
      >
        <MenubarMenu value="file">
          <MenubarTrigger>
            <MenuTitle label="File" underline={altHeld} />
          </MenubarTrigger>
          <MenubarContent className={MENU_CONTENT_CLASS}>
            <MenubarItem onSelect={go("/")}>Home</MenubarItem>
            <MenubarItem onSelect={go("/workspace")}>Workspace</MenubarItem>
            <MenubarSeparator />
            <FileItem label="Clear" handler={props.onNew} always />
            <FileItem label="Import IDF..." handler={props.onImport} />
            <FileItem label="Import ODB++..." handler={props.onImportOdb} />
            <MenubarSeparator />
            <FileItem label="Open Project..." handler={props.onOpenProject} />
            <FileItem label="Save Project..." handler={props.onSaveProject} />
            <FileItem label="Save Project As..." handler={props.onSaveProjectAs} />
          </MenubarContent>
        </MenubarMenu>

        <MenubarMenu value="library">
          <MenubarTrigger>
            <MenuTitle label="Library" underline={altHeld} />
          </MenubarTrigger>
          <MenubarContent className={MENU_CONTENT_CLASS}>
            <MenubarItem onSelect={go("/library")}>Components Library</MenubarItem>
            <MenubarItem onSelect={go("/material-library")}>Material Library</MenubarItem>
            <MenubarSeparator />
            <MenubarItem
              disabled={props.onRefreshFromLibrary === undefined}
              onSelect={() => {
                const handler = props.onRefreshFromLibrary;
                if (handler) runReported(handler, "Refresh from library failed:");
              }}
            >
              Refresh From Library
            </MenubarItem>
          </MenubarContent>
        </MenubarMenu>

        <MenubarMenu value="tool">
          <MenubarTrigger>
            <MenuTitle label="Tool" underline={altHeld} />
          </MenubarTrigger>
          <MenubarContent className={MENU_CONTENT_CLASS}>
            {TOOL_ITEMS_BEFORE_OPTION.map(toolItem)}
            <MenubarItem onSelect={go("/settings")}>Option</MenubarItem>
            <MenubarSeparator />
            {TOOL_ITEMS_AFTER_SEPARATOR.map(toolItem)}
          </MenubarContent>
        </MenubarMenu>

        <MenubarMenu value="help">
          <MenubarTrigger>
            <MenuTitle label="Help" underline={altHeld} />
          </MenubarTrigger>
          <MenubarContent className={MENU_CONTENT_CLASS}>
            <MenubarItem onSelect={go("/help")}>User Guide</MenubarItem>
            <MenubarItem onSelect={() => setAboutOpen(true)}>About</MenubarItem>
          </MenubarContent>
        </MenubarMenu>
      </Menubar>

      {isDesktop ? <TitleBar /> : <div className="flex-1" />}

      <AboutDialog open={aboutOpen} onOpenChange={setAboutOpen} />
    </header>
  );
}
