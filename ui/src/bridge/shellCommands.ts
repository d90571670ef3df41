// Commands the desktop shell answers itself, before the program's table: the
// native file dialogs. The headless shell refuses them with a fixed text.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  // open only
  directory?: boolean;
  multiple?: boolean;
}

export interface ShellCommands {
  // string[] for a multiple pick, null when cancelled.
  'plugin:dialog|open': {
    args: { options: DialogOptions };
    answer: string | string[] | null;
  };
  'plugin:dialog|save': {
    args: { options: DialogOptions };
    answer: string | null;
  };
}
