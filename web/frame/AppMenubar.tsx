import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { isDesktopHost } from "@/frame/commands";
import { AboutDialog } from "./AboutDialog";
import { useFrameBoard } from "./boardBinding";
import type { AppMenubarProps, FileMenuHandler } from "./menuTypes";
import { TitleBar } from "./TitleBar";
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
      className="flex h-9 shrink-0 items-center border-t border-t-black border-b border-b-border bg-background pl-2 select-none"
    >
      <img src="/logo.svg" width={20} height={20} alt="Corvadel logo" className="mr-1 size-5 shrink-0" draggable={false} />
      <Menubar className="h-full shrink-0 border-0 bg-transparent">
        <MenubarMenu>
          <MenubarTrigger>File</MenubarTrigger>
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

        <MenubarMenu>
          <MenubarTrigger>Library</MenubarTrigger>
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

        <MenubarMenu>
          <MenubarTrigger>Tool</MenubarTrigger>
          <MenubarContent className={MENU_CONTENT_CLASS}>
            {TOOL_ITEMS_BEFORE_OPTION.map(toolItem)}
            <MenubarItem onSelect={go("/settings")}>Option</MenubarItem>
            <MenubarSeparator />
            {TOOL_ITEMS_AFTER_SEPARATOR.map(toolItem)}
          </MenubarContent>
        </MenubarMenu>

        <MenubarMenu>
          <MenubarTrigger>Help</MenubarTrigger>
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
